/*
 * Plays a transition over a widget. planFor turns a type and an option number into a motion and a
 * direction. run lays an overlay over the widget that draws the picture passed in against a grab
 * of the widget's current contents, moved by an animation's progress from 0 to 1. Each run first
 * deletes any overlay still on that widget, and the overlay deletes itself when its animation
 * finishes.
 */
#include "window/WindowTransition.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>


namespace montrelle {

namespace {

// The name marks overlays so that a later run on the same widget can find and remove one still
// playing.
const QString kOverlayName = QStringLiteral("windowTransition");

// Covers the widget while the transition plays, drawing the two pictures.
class TransitionOverlay : public QWidget {
public:
    TransitionOverlay(QWidget* parent, QPixmap before, QPixmap after, WindowTransition::Plan plan)
        : QWidget(parent)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_plan(plan)
    {
        setObjectName(kOverlayName);
        // Clicks go through to the widget beneath while the transition plays.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
    }

    void setProgress(double t)
    {
        m_t = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF r = rect();
        const double t = m_t;
        // With dx = 1, a width of 400 and t = 0.25, away.x is 100 and in.x is −300: the old
        // picture has moved 100 to the right while the new one, arriving from the left, is still
        // 300 short.
        const QPointF away(m_plan.dx * r.width() * t, m_plan.dy * r.height() * t);
        const QPointF in(-m_plan.dx * r.width() * (1 - t), -m_plan.dy * r.height() * (1 - t));
        switch (m_plan.motion) {
        case WindowTransition::Motion::None:
            p.drawPixmap(r, m_after, m_after.rect());
            break;
        case WindowTransition::Motion::Fade:
            p.drawPixmap(r, m_before, m_before.rect());
            // The new picture is laid over the old at opacity t, so it is fully opaque at the end.
            p.setOpacity(t);
            p.drawPixmap(r, m_after, m_after.rect());
            break;
        case WindowTransition::Motion::Zoom: {
            p.drawPixmap(r, m_before, m_before.rect());
            // The new picture grows from nothing at the centre to the full rect.
            QRectF grown(0, 0, r.width() * t, r.height() * t);
            grown.moveCenter(r.center());
            p.drawPixmap(grown, m_after, m_after.rect());
            break;
        }
        case WindowTransition::Motion::Reveal:
            p.drawPixmap(r, m_after, m_after.rect());
            // The old picture slides away on top of the new one, uncovering it.
            p.drawPixmap(r.translated(away), m_before, m_before.rect());
            break;
        case WindowTransition::Motion::Slide:
            p.drawPixmap(r.translated(away), m_before, m_before.rect());
            p.drawPixmap(r.translated(in), m_after, m_after.rect());
            break;
        case WindowTransition::Motion::Flip: {
            // The first half folds the old contents to a line, the second
            // unfolds the new ones from it.
            const QPixmap& shown = t < 0.5 ? m_before : m_after;
            // open runs 1 → 0 → 1: at t = 0.25 it is 0.5, so the old picture shows at half its
            // width (or height when dy is set).
            double open = std::abs(1 - 2 * t);
            QRectF folded = m_plan.dy != 0 ? QRectF(0, 0, r.width(), r.height() * open) : QRectF(0, 0, r.width() * open, r.height());
            folded.moveCenter(r.center());
            // The folded picture leaves bands uncovered, and they are painted in the window
            // colour.
            p.fillRect(r, palette().window());
            p.drawPixmap(folded, shown, shown.rect());
            break;
        }
        }
    }

private:
    QPixmap m_before;
    QPixmap m_after;
    WindowTransition::Plan m_plan;
    double m_t = 0;
};

}

WindowTransition::Settings WindowTransition::transitionSettings(int type, int option, bool transparentBackground, int windowNumber)
{
    Settings settings;
    settings.type = type;
    // 4 is taken as 5, as the transitions have always been asked for.
    settings.option = option == 4 ? 5 : option;
    // A flag bit on top of the direction, which planFor masks off before choosing one.
    if (transparentBackground)
        settings.option |= kTransparentBackground;
    settings.wid = windowNumber;
    return settings;
}

WindowTransition::Plan WindowTransition::planFor(const Settings& settings)
{
    Plan plan;
    // Types 0, 1, 2 and 5 return before the direction switch, since they move nowhere. Any
    // unlisted type, negatives included, flips.
    switch (settings.type) {
    case 0:
        plan.motion = Motion::None;
        return plan;
    case 1:
    case 5:
        plan.motion = Motion::Fade;
        return plan;
    case 2:
        plan.motion = Motion::Zoom;
        return plan;
    case 3:
        plan.motion = Motion::Reveal;
        break;
    case 4:
    case 6:
        plan.motion = Motion::Slide;
        break;
    default:
        plan.motion = Motion::Flip;
        break;
    }
    // The direction the transition moves in: down, left, right, in from
    // the right, then the corners, up, and the upward corners.
    switch (settings.option & ~kTransparentBackground) {
    case 1:
        plan.dx = -1;
        break;
    case 2:
    case 3:
        plan.dx = 1;
        break;
    case 5:
        plan.dx = -1;
        plan.dy = 1;
        break;
    case 6:
        plan.dx = 1;
        plan.dy = 1;
        break;
    case 7:
        plan.dx = 1;
        plan.dy = -1;
        break;
    case 8:
        plan.dy = -1;
        break;
    case 9:
        plan.dx = -1;
        plan.dy = -1;
        break;
    case 10:
        plan.dx = 1;
        plan.dy = -1;
        break;
    case 11:
        plan.dx = -1;
        plan.dy = -1;
        break;
    case 12:
        plan.dx = 1;
        plan.dy = -1;
        break;
    // Any unlisted option, 0 among them, moves straight down.
    default:
        plan.dy = 1;
        break;
    }
    return plan;
}

QVariantAnimation* WindowTransition::run(QWidget* widget, const QPixmap& before, const Settings& settings, double seconds)
{
    if (!widget)
        return nullptr;
    // Found by name: the overlay has no meta-object of its own to be told
    // from other widgets by.
    for (QWidget* running : widget->findChildren<QWidget*>(kOverlayName, Qt::FindDirectChildrenOnly))
        delete running;
    Plan plan = planFor(settings);
    // The negated test also catches a NaN duration. Any earlier overlay is already gone here, so
    // the widget simply shows its current contents.
    if (plan.motion == Motion::None || !(seconds > 0))
        return nullptr;
    // The widget must already show its new state: it is grabbed here as the picture to end on.
    QPixmap after = widget->grab();
    auto* overlay = new TransitionOverlay(widget, before, after, plan);
    overlay->show();
    overlay->raise();
    auto* animation = new QVariantAnimation(overlay);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Seconds to milliseconds, so 0.75 gives 750.
    animation->setDuration(int(seconds * 1000));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, overlay, [overlay](const QVariant& value) { overlay->setProgress(value.toDouble()); });
    // The animation is the overlay's child and goes with it. The pointer run returns lasts only
    // until the transition ends or another run replaces it.
    QObject::connect(animation, &QVariantAnimation::finished, overlay, [overlay] { overlay->deleteLater(); });
    animation->start();
    return animation;
}

}
