/*
 * Shows a slide on black and, at each change of picture, runs a one-second QVariantAnimation from
 * 0 to 1 whose value drives repaints of a painter-drawn transition from the previous image to the
 * current one. The style is chosen when a change begins, either from the settings or from a
 * counter shared by every view in the process. When the animation finishes the previous image is
 * dropped and only the current one is drawn, fitted to the view. Keys and left clicks become
 * onStep and onExit calls.
 */
#include "window/SlideshowView.h"

#include <cmath>
#include <numbers>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include "window/SlideshowSettings.h"

namespace montrelle {

namespace {

// -1 until the first auto-cycling query loads it from the user default.
int s_styleCounter = -1;

// The picture fitted into the bounds, centred on black.
void drawFitted(QPainter& p, const QRect& bounds, const QImage& image, QPointF offset = {}, double opacity = 1)
{
    // A null or fully transparent image draws nothing, leaving the caller's black background.
    if (image.isNull() || opacity <= 0)
        return;
    // Scaled to fit without distortion and centred: a 400×300 image in an 800×800 view becomes
    // 800×600, placed 100 pixels down.
    QSizeF size = QSizeF(image.size()).scaled(QSizeF(bounds.size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(bounds.left() + (bounds.width() - size.width()) / 2, bounds.top() + (bounds.height() - size.height()) / 2), size);
    p.save();
    p.setOpacity(opacity);
    p.drawImage(target.translated(offset), image);
    p.restore();
}

// A number in [0, 1) fixed for each cell, for the grainy styles.
double cellNoise(int x, int y)
{
    // The coordinates are mixed by multiplication and xor-shifts so that neighbouring cells get
    // unrelated values; the remainder gives steps of 0.001 from 0 to 0.999.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return double(h % 1000) / 1000.0;
}

}

SlideshowView::SlideshowView(const SlideshowSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_animation(new QVariantAnimation(this))
{
    // paintEvent fills the whole rect black first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kDurationMs);
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    // At the end the progress is pinned to 1 and the old picture released, so paintEvent draws
    // only the current one.
    QObject::connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        m_previous = QImage();
        update();
    });
    // Auto-cycling is off at this point, so the first style is the stored slideTransition.
    updateSubviewsTransition();
}

SlideshowView::~SlideshowView() = default;

void SlideshowView::resetStyleCounter()
{
    s_styleCounter = -1;
}

int SlideshowView::transitionStyle()
{
    if (!m_autoCyclesTransitionStyle)
        return m_settings.slideTransition();
    // The shared counter is seeded once from the setting: a stored 10 gives 10, 11, 0, 1 and so on
    // across calls.
    if (s_styleCounter == -1)
        s_styleCounter = m_settings.slideTransition();
    // A signed remainder, as the counter has always been read: a negative
    // start gives negative styles, which draw the ripple.
    int style = s_styleCounter % kStyleCount;
    ++s_styleCounter;
    return style;
}

void SlideshowView::updateSubviewsTransition()
{
    m_style = transitionStyle();
}

bool SlideshowView::dependsOnBounds(int style)
{
    return style == CopyMachine || style == DisintegrateWithMask || style == Flash || style == Mod || style == PageCurl || style == Ripple;
}

bool SlideshowView::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void SlideshowView::transitionToImage(const QImage& image)
{
    // The style is chosen before the early return, so even a change from no picture to no picture
    // uses up a step of the counter.
    updateSubviewsTransition();
    if (image.isNull() && m_current.isNull())
        return;
    // A change during a change starts from what was arriving.
    m_animation->stop();
    m_previous = m_current;
    m_current = image;
    // Progress starts at 0 so that the first paint shows the old picture in full.
    m_progress = 0;
    m_animation->start();
    update();
}

void SlideshowView::setPlaceholderText(const QString& text)
{
    m_placeholder = text;
    update();
}

void SlideshowView::keyPressEvent(QKeyEvent* event)
{
    // Handled keys return even when their callback is unset; any other key goes to QWidget.
    switch (event->key()) {
    case Qt::Key_Escape:
        if (onExit)
            onExit();
        return;
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_PageDown:
        if (onStep)
            onStep(1);
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        if (onStep)
            onStep(-1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SlideshowView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onStep)
        onStep(1);
}

void SlideshowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizing re-installs the style through transitionStyle, so while auto-cycling a resize also
    // moves the counter on.
    if (dependsOnBounds(m_style))
        updateSubviewsTransition();
}

void SlideshowView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (isAnimating() || m_progress < 1)
        drawTransition(p, rect(), m_style, m_previous, m_current, m_progress);
    else
        drawFitted(p, rect(), m_current);
    if (m_current.isNull() && !isAnimating() && !m_placeholder.isEmpty()) {
        p.setPen(QColor(200, 200, 200));
        p.drawText(rect(), Qt::AlignCenter, m_placeholder);
    }
}

void SlideshowView::drawTransition(QPainter& p, const QRect& b, int style, const QImage& from, const QImage& to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const double w = b.width();
    const double h = b.height();
    const QPointF centre = QRectF(b).center();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(b, Qt::black);
    // The new picture shown through a clip, over the old one.
    auto through = [&](const QPainterPath& clip) {
        drawFitted(p, b, from);
        p.save();
        p.setClipPath(clip);
        p.fillRect(b, Qt::black);
        drawFitted(p, b, to);
        p.restore();
    };
    switch (style) {
    case Fade:
    case Dissolve:
        drawFitted(p, b, from, {}, 1 - t);
        drawFitted(p, b, to, {}, t);
        break;
    case MoveIn:
        drawFitted(p, b, from);
        // A black panel travels with the incoming picture to hide the old one under its margins;
        // at t = 0.5 both sit half a width to the left.
        p.fillRect(QRectF(-w * (1 - t) + b.left(), b.top(), w, h), Qt::black);
        drawFitted(p, b, to, { -w * (1 - t), 0 });
        break;
    case Push:
        drawFitted(p, b, from, { w * t, 0 });
        drawFitted(p, b, to, { -w * (1 - t), 0 });
        break;
    case Reveal:
        drawFitted(p, b, to);
        // The black panel follows the outgoing picture as it slides right, uncovering the new one
        // from the left.
        p.fillRect(QRectF(b.left() + w * t, b.top(), w, h), Qt::black);
        drawFitted(p, b, from, { w * t, 0 });
        break;
    case CopyMachine: {
        double x = b.left() + w * t;
        QPainterPath clip;
        clip.addRect(QRectF(b.left(), b.top(), x - b.left(), h));
        through(clip);
        QLinearGradient bar(x - 24, 0, x + 4, 0);
        bar.setColorAt(0, QColor(255, 255, 255, 0));
        bar.setColorAt(0.8, QColor(230, 240, 255, 220));
        bar.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(x - 24, b.top(), 28, h), bar);
        break;
    }
    case DisintegrateWithMask: {
        // Grains appear first near the centre, as through a round mask
        // stretched over the bounds.
        const int cell = 8;
        QPainterPath clip;
        double reach = std::hypot(w / 2, h / 2);
        for (int y = 0; y < b.height(); y += cell)
            for (int x = 0; x < b.width(); x += cell) {
                // Distance is from the centre in units of half the diagonal: a centre cell appears
                // once t passes 0.4 times its noise, a corner cell only after about t = 0.6.
                double distance = std::hypot(x + cell / 2.0 - w / 2, y + cell / 2.0 - h / 2) / reach;
                if (0.6 * distance + 0.4 * cellNoise(x, y) < t)
                    clip.addRect(QRectF(b.left() + x, b.top() + y, cell, cell));
            }
        through(clip);
        break;
    }
    case Flash:
        drawFitted(p, b, from, {}, 1 - t);
        drawFitted(p, b, to, {}, t);
        // The white wash peaks at alpha 230 at t = 0.5 and is zero at both ends.
        p.fillRect(b, QColor(255, 255, 255, int(230 * std::sin(std::numbers::pi * t))));
        break;
    case Mod: {
        // Stripes that widen outwards from the centre line.
        QPainterPath clip;
        // The stripes overlap at the centre line: overlaps stay inside.
        clip.setFillRule(Qt::WindingFill);
        const double stripe = 24;
        // Each 24-pixel stripe opens to 24 × t, mirrored about the centre: 12 wide at t = 0.5,
        // meeting its neighbour at t = 1.
        for (double x = -stripe; x < w / 2 + stripe; x += stripe) {
            double open = stripe * t;
            clip.addRect(QRectF(centre.x() + x, b.top(), open, h));
            clip.addRect(QRectF(centre.x() - x - open, b.top(), open, h));
        }
        through(clip);
        break;
    }
    case PageCurl: {
        // A fold running at a quarter turn from the top right corner.
        double reach = (w + h) * t;
        QPainterPath clip;
        clip.moveTo(b.right() - reach, b.top());
        clip.lineTo(b.right() + 1, b.top());
        clip.lineTo(b.right() + 1, b.top() + reach);
        clip.closeSubpath();
        through(clip);
        QLinearGradient shade(QPointF(b.right() - reach / 2, b.top() + reach / 2), QPointF(b.right() - reach / 2 - 20, b.top() + reach / 2 - 20));
        shade.setColorAt(0, QColor(0, 0, 0, 120));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.save();
        p.setPen(QPen(QBrush(shade), 16));
        p.drawLine(QPointF(b.right() - reach, b.top()), QPointF(b.right(), b.top() + reach));
        p.restore();
        break;
    }
    case Swipe: {
        // The edge runs from 30 pixels before the left side to 30 past the right, so the soft band
        // enters and leaves off-screen; the max keeps the clip width from going negative at first.
        double x = b.left() + (w + 60) * t - 30;
        QPainterPath clip;
        clip.addRect(QRectF(b.left(), b.top(), std::max(0.0, x - b.left()), h));
        through(clip);
        QLinearGradient soft(x - 30, 0, x + 30, 0);
        soft.setColorAt(0, QColor(0, 0, 0, 0));
        soft.setColorAt(0.5, QColor(0, 0, 0, 60));
        soft.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(x - 30, b.top(), 60, h), soft);
        break;
    }
    case Ripple:
    default: {
        // The radius reaches half the diagonal at t = 1, when the circle covers the corners.
        double radius = std::hypot(w, h) / 2 * t;
        QPainterPath clip;
        clip.addEllipse(centre, radius, radius);
        through(clip);
        QRadialGradient ring(centre, radius + 12);
        // The ring's brightest stop sits at the circle's edge inside a gradient 12 pixels wider;
        // at radius 0 the edge is 0 and the max keeps the first stop in range.
        double edge = radius / (radius + 12);
        ring.setColorAt(std::max(0.0, edge - 0.08), QColor(255, 255, 255, 0));
        ring.setColorAt(edge, QColor(255, 255, 255, 90));
        ring.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        p.drawEllipse(centre, radius + 12, radius + 12);
        break;
    }
    }
    p.restore();
}

}
