#pragma once

#include <functional>

#include <QImage>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace montrelle {

class SlideshowSettings;

// Shows one picture at a time on black and animates the change to the next
// with the transition style of the "slideTransition" user default, drawn by
// our own painter transitions.
class SlideshowView : public QWidget {
public:
    // The styles, as "slideTransition" numbers them; any other value is
    // the ripple.
    enum Style {
        Fade = 0,
        MoveIn = 1,
        Push = 2,
        Reveal = 3,
        CopyMachine = 4,
        DisintegrateWithMask = 5,
        Dissolve = 6,
        Flash = 7,
        Mod = 8,
        PageCurl = 9,
        Ripple = 10,
        Swipe = 11,
    };
    static constexpr int kStyleCount = 12;
    // Every transition lasts a second.
    static constexpr int kDurationMs = 1000;

    // The settings are the caller's and must outlive the view.
    explicit SlideshowView(const SlideshowSettings& settings, QWidget* parent = nullptr);
    ~SlideshowView() override;

    // Changes to the picture (a null one shows none) through the transition.
    void transitionToImage(const QImage& image);
    // The style of the next transition: "slideTransition" itself, or while
    // auto-cycling the process-wide counter, which advances by one at each
    // query and wraps after 11.
    int transitionStyle();
    // Installs the transition of transitionStyle() for the next change.
    void updateSubviewsTransition();
    bool autoCyclesTransitionStyle() const { return m_autoCyclesTransitionStyle; }
    void setAutoCyclesTransitionStyle(bool on) { m_autoCyclesTransitionStyle = on; }

    // The style installed; what a value outside 0…11 draws is the ripple.
    int installedStyle() const { return m_style; }
    const QImage& currentImage() const { return m_current; }
    bool isAnimating() const;
    // What the view says while it has no picture.
    void setPlaceholderText(const QString& text);
    // A step through the pictures: 1 the next (click, Space, Right), -1
    // the one before (Left).
    std::function<void(int step)> onStep;
    // Escape: the user is done with the slides.
    std::function<void()> onExit;

    // Puts the process-wide counter back to its first state, as at start.
    static void resetStyleCounter();
    // The styles whose drawing depends on the view's bounds.
    static bool dependsOnBounds(int style);

    // Draws one frame of the transition between two pictures at progress t
    // (0 to 1) into a painter the size of the view; exposed for tests.
    static void drawTransition(QPainter& painter, const QRect& bounds, int style, const QImage& from, const QImage& to, double t);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const SlideshowSettings& m_settings;
    QImage m_current;
    QImage m_previous;
    QString m_placeholder;
    int m_style = Fade;
    bool m_autoCyclesTransitionStyle = false;
    double m_progress = 1;
    QVariantAnimation* m_animation = nullptr;
};

}
