#include "window/SlideshowSettings.h"

#include "platform/archive/UserDefaults.h"

namespace montrelle {

int SlideshowSettings::slideTransition() const
{
    return int(m_defaults.integerForKey("slideTransition"));
}

bool SlideshowSettings::slideAutocycle() const
{
    return m_defaults.boolForKey("slideAutocycle");
}

double SlideshowSettings::slideInterval() const
{
    return m_defaults.doubleForKey("slideInterval");
}

double SlideshowSettings::windowDuration() const
{
    return m_defaults.doubleForKey("windowDuration");
}

WindowTransition::Settings SlideshowSettings::windowTransition(int windowNumber) const
{
    return WindowTransition::transitionSettings(int(m_defaults.integerForKey("transitionType")),
        int(m_defaults.integerForKey("transitionOption")), m_defaults.boolForKey("transparentBackground"), windowNumber);
}

}
