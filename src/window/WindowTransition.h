#pragma once

#include <QPixmap>

class QVariantAnimation;
class QWidget;

namespace montrelle {

// The animated change of a window's contents: a picture of what it showed
// gives way to what it shows now, by the "transitionType" and
// "transitionOption" user defaults, over "windowDuration" seconds. It runs
// on the event loop's timers and never holds the main thread.
class WindowTransition {
public:
    // The transition as the defaults ask for it.
    struct Settings {
        int unknown = 0;
        int type = 0;
        int option = 0;
        int wid = 0;
        bool operator==(const Settings&) const = default;
    };
    // Option bits: the direction in the low seven, and a transparent
    // backdrop.
    static constexpr int kTransparentBackground = 128;
    // SlideshowSettings reads them from the user defaults.
    static Settings transitionSettings(int type, int option, bool transparentBackground, int windowNumber);

    // How the pictures move.
    enum class Motion {
        None, // type 0: at once
        Fade, // 1 fade, 5 warp fade
        Zoom, // 2: the new contents grow from the middle
        Reveal, // 3: the old contents slide away
        Slide, // 4 slide, 6 swap: both slide
        Flip, // 7 cube, 8 warp switch, 9 flip, and any other: the old folds away, the new unfolds
    };
    struct Plan {
        Motion motion = Motion::None;
        // The direction the old contents leave in, in screen terms (x to the
        // right, y down), each -1, 0 or 1.
        int dx = 0;
        int dy = 0;
        bool operator==(const Plan&) const = default;
    };
    static Plan planFor(const Settings& settings);

    // Plays the transition over the widget from the picture of its former
    // contents; a running one of the same widget ends first. Answers the
    // animation, owned by the widget's overlay (none for Motion::None or
    // a duration of nothing).
    static QVariantAnimation* run(QWidget* widget, const QPixmap& before, const Settings& settings, double seconds);
};

}
