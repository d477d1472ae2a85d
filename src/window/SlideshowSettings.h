#pragma once

#include "window/WindowTransition.h"

namespace montrelle {

class UserDefaults;

// The slideshow's settings as the user defaults hold them: the transition
// between slides, whether it changes style with each slide, how long each
// slide stays, and the window's own transition into and out of the
// slideshow. The window's one reader of those defaults. Each value is read
// when asked, so a change made meanwhile counts from the next use.
class SlideshowSettings {
public:
    explicit SlideshowSettings(const UserDefaults& defaults)
        : m_defaults(defaults)
    {
    }

    // "slideTransition": a style of SlideshowView.
    int slideTransition() const;
    // "slideAutocycle".
    bool slideAutocycle() const;
    // "slideInterval": seconds each slide stays once its transition is over.
    double slideInterval() const;
    // "windowDuration": seconds the window's transition takes.
    double windowDuration() const;
    // "transitionType", "transitionOption" and "transparentBackground", for
    // a window.
    WindowTransition::Settings windowTransition(int windowNumber) const;

private:
    const UserDefaults& m_defaults;
};

}
