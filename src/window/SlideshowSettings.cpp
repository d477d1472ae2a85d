/*
 * Answers each slideshow setting straight from the user defaults, read afresh at every call and
 * converted to the int, bool or double its caller uses; windowTransition hands the stored type,
 * option and transparency, with the window number, to WindowTransition::transitionSettings.
 */
#include "window/SlideshowSettings.h"

#include "platform/archive/UserDefaultKeys.h"

namespace montrelle {

int SlideshowSettings::slideTransition() const
{
    return int(m_defaults.value(userdefault::SlideTransitionKey));
}

bool SlideshowSettings::slideAutocycle() const
{
    return m_defaults.value(userdefault::SlideAutocycleKey);
}

double SlideshowSettings::slideInterval() const
{
    return m_defaults.value(userdefault::SlideIntervalKey);
}

double SlideshowSettings::windowDuration() const
{
    return m_defaults.value(userdefault::WindowDurationKey);
}

WindowTransition::Settings SlideshowSettings::windowTransition(int windowNumber) const
{
    return WindowTransition::transitionSettings(int(m_defaults.value(userdefault::TransitionTypeKey)),
        int(m_defaults.value(userdefault::TransitionOptionKey)), m_defaults.value(userdefault::TransparentBackgroundKey), windowNumber);
}

}
