#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/qt/BitmapData.h"
#include "platform/qt/GraphicsContextImpl.h"
#include "platform/qt/PathData.h"
#include "platform/qt/QtConversions.h"
#include "platform/qt/ShadowBlur.h"

namespace montrelle {

namespace {

using BlendMode = GraphicsContext::BlendMode;

QPainter::CompositionMode toQt(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Normal:
        return QPainter::CompositionMode_SourceOver;
    case BlendMode::Multiply:
        return QPainter::CompositionMode_Multiply;
    case BlendMode::Screen:
        return QPainter::CompositionMode_Screen;
    case BlendMode::Overlay:
        return QPainter::CompositionMode_Overlay;
    case BlendMode::Darken:
        return QPainter::CompositionMode_Darken;
    case BlendMode::Lighten:
        return QPainter::CompositionMode_Lighten;
    case BlendMode::ColorDodge:
        return QPainter::CompositionMode_ColorDodge;
    case BlendMode::ColorBurn:
        return QPainter::CompositionMode_ColorBurn;
    case BlendMode::HardLight:
        return QPainter::CompositionMode_HardLight;
    case BlendMode::SoftLight:
        return QPainter::CompositionMode_SoftLight;
    case BlendMode::Difference:
        return QPainter::CompositionMode_Difference;
    case BlendMode::Exclusion:
        return QPainter::CompositionMode_Exclusion;
    case BlendMode::Clear:
        return QPainter::CompositionMode_Clear;
    case BlendMode::Copy:
        return QPainter::CompositionMode_Source;
    case BlendMode::SourceIn:
        return QPainter::CompositionMode_SourceIn;
    case BlendMode::SourceOut:
        return QPainter::CompositionMode_SourceOut;
    case BlendMode::SourceAtop:
        return QPainter::CompositionMode_SourceAtop;
    case BlendMode::DestinationOver:
        return QPainter::CompositionMode_DestinationOver;
    case BlendMode::DestinationIn:
        return QPainter::CompositionMode_DestinationIn;
    case BlendMode::DestinationOut:
        return QPainter::CompositionMode_DestinationOut;
    case BlendMode::DestinationAtop:
        return QPainter::CompositionMode_DestinationAtop;
    case BlendMode::XOR:
        return QPainter::CompositionMode_Xor;
    case BlendMode::PlusLighter:
        return QPainter::CompositionMode_Plus;
    }
    return QPainter::CompositionMode_SourceOver;
}

QPen penFor(const GraphicsState& s)
{
    QPen pen(toQt(s.strokeColor));
    pen.setWidthF(s.lineWidth);
    pen.setCosmetic(s.lineWidth <= 0);
    switch (s.lineCap) {
    case GraphicsContext::LineCap::Butt:
        pen.setCapStyle(Qt::FlatCap);
        break;
    case GraphicsContext::LineCap::Round:
        pen.setCapStyle(Qt::RoundCap);
        break;
    case GraphicsContext::LineCap::Square:
        pen.setCapStyle(Qt::SquareCap);
        break;
    }
    switch (s.lineJoin) {
    case GraphicsContext::LineJoin::Miter:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    case GraphicsContext::LineJoin::Round:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    case GraphicsContext::LineJoin::Bevel:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    }
    // The platform limits the whole miter to 10 line widths; Qt measures
    // from the join point, half of that.
    pen.setMiterLimit(5);
    if (!s.dashLengths.empty() && s.lineWidth > 0) {
        // Qt counts dashes in line widths, the platform in user units.
        QList<qreal> pattern;
        for (double length : s.dashLengths)
            pattern.append(std::max(length, 0.0) / s.lineWidth);
        if (pattern.size() % 2 == 1)
            pattern.append(pattern);
        pen.setDashPattern(pattern);
        pen.setDashOffset(s.dashPhase / s.lineWidth);
    }
    return pen;
}

// How far a stroke reaches past its path, miters included.
double strokeReach(const GraphicsState& s)
{
    double width = std::max(s.lineWidth, 1.0);
    return s.lineJoin == GraphicsContext::LineJoin::Miter ? width * 5 + 1 : width + 1;
}

QGradientStops stopsFor(const Gradient& gradient)
{
    QGradientStops stops;
    for (const auto& stop : gradient.stops)
        stops.append({ std::clamp(stop.location, 0.0, 1.0), toQt(stop.color) });
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return stops;
}

QPolygonF convexHull(std::vector<QPointF> points)
{
    std::sort(points.begin(), points.end(),
        [](QPointF a, QPointF b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    auto cross = [](QPointF o, QPointF a, QPointF b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    std::vector<QPointF> hull(points.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k > 0 ? k - 1 : 0);
    return QPolygonF(QList<QPointF>(hull.begin(), hull.end()));
}

void addCircleSamples(std::vector<QPointF>& points, QPointF center, double radius)
{
    constexpr int kSamples = 128;
    // Samples on a slightly larger circle, so the polygon holds the circle.
    double outer = radius / std::cos(kPi / kSamples);
    for (int i = 0; i < kSamples; ++i) {
        double angle = 2 * kPi * i / kSamples;
        points.push_back(center + QPointF(outer * std::cos(angle), outer * std::sin(angle)));
    }
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}

// Draws what op paints with the state's alpha, blend mode and shadow.
// op paints in user space; toSurface maps the target's device pixels onto
// the painter op gets, for ops that work in device space.
using PaintOp = std::function<void(QPainter&, const QTransform& toSurface)>;

// A transparent offscreen surface of size device units at the context's
// pixel density.
static QImage newSurface(const GraphicsContextImpl& d, QSize size)
{
    QImage image(size * d.pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(d.pixelRatio);
    image.fill(Qt::transparent);
    return image;
}

// Lays an image down at `at` under the painter's transform. Where each of
// its pixels lands on one device pixel, smoothing has nothing to do, yet
// Qt's raster engine takes any image drawn with it on through its generic
// span filler, split over its global thread pool once the image is a
// hundred lines high: the same pixels cost ten to twenty times the plain
// blend, and the painting thread waits on the pool's threads, for long on
// a busy machine.
static void drawImageAt(QPainter& p, const QPointF& at, const QImage& image)
{
    const QTransform& t = p.worldTransform();
    QPointF landing = t.map(at);
    bool oneForOne = t.type() <= QTransform::TxTranslate && image.devicePixelRatio() == 1
        && landing == QPointF(landing.toPoint());
    if (!oneForOne || !p.testRenderHint(QPainter::SmoothPixmapTransform)) {
        p.drawImage(at, image);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(at, image);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// The painter's surface in its own device pixels: the whole device, or the
// innermost transparency layer's image.
static QRect surfaceRect(GraphicsContextImpl& d)
{
    return d.layers.empty() ? d.deviceRect : QRect(QPoint(), d.layers.back().image->deviceIndependentSize().toSize());
}

// Where the painter's device pixels sit on the device.
static QPoint painterOrigin(GraphicsContextImpl& d) { return d.layers.empty() ? QPoint() : d.layers.back().origin; }

// The shadow's blur deviation, the reach of its fade past the shape and
// its offset, in device units.
struct ShadowGeometry {
    double sigma;
    int margin;
    QPoint offset;
};

static ShadowGeometry shadowGeometry(const GraphicsContextImpl& d)
{
    const GraphicsState& s = d.state;
    ShadowReach reach = shadowReach(s.shadowBlur);
    QPointF baseOffset = d.baseTransform.map(QPointF(s.shadowOffset.width, s.shadowOffset.height))
        - d.baseTransform.map(QPointF(0, 0));
    return { reach.sigma, reach.margin, baseOffset.toPoint() };
}

// Lays down a shape already in the painter's device pixels at `at`, with
// its shadow.
static void paintWithShadow(GraphicsContextImpl& d, const QImage& shape, QPoint at)
{
    QPainter& p = d.painter();
    const GraphicsState& s = d.state;
    ShadowGeometry g = shadowGeometry(d);
    int pixelMargin = int(std::ceil(g.margin * d.pixelRatio));
    ShadowImage shadow = makeShadow(shape, g.sigma * d.pixelRatio, pixelMargin, toQt(s.shadowColor));
    QPointF shadowAt = QPointF(at + g.offset) - QPointF(pixelMargin, pixelMargin) / d.pixelRatio;

    p.save();
    p.resetTransform();
    p.setOpacity(s.alpha);
    p.setCompositionMode(toQt(s.blendMode));
    if (shadow.pixelsPerSample == 1) {
        shadow.image.setDevicePixelRatio(d.pixelRatio);
        drawImageAt(p, shadowAt, shadow.image);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF reach = QSizeF(shadow.image.size()) * shadow.pixelsPerSample / d.pixelRatio;
        p.drawImage(QRectF(shadowAt, reach), shadow.image);
    }
    drawImageAt(p, at, shape);
    p.restore();
}

// The device pixels a shape may cover and still cast a shadow onto the
// surface.
static QRect shadowedArea(GraphicsContextImpl& d)
{
    ShadowGeometry g = shadowGeometry(d);
    int reachX = g.margin + std::abs(g.offset.x());
    int reachY = g.margin + std::abs(g.offset.y());
    return surfaceRect(d).adjusted(-reachX, -reachY, reachX, reachY);
}

static void paint(GraphicsContextImpl& d, const QRectF& userBounds, const PaintOp& op)
{
    if (!d.basePainter)
        return;
    QPainter& p = d.painter();
    const GraphicsState& s = d.state;
    QPoint layerOrigin = painterOrigin(d);
    bool shadowShows = s.hasShadow && s.shadowColor.alpha() > 0;
    if (!shadowShows) {
        // Set and set back rather than the painter's save and restore, which
        // copy its whole state for each shape of each layer.
        qreal opacity = p.opacity();
        QPainter::CompositionMode mode = p.compositionMode();
        p.setOpacity(s.alpha);
        p.setCompositionMode(toQt(s.blendMode));
        op(p, QTransform::fromTranslate(-layerOrigin.x(), -layerOrigin.y()));
        p.setOpacity(opacity);
        p.setCompositionMode(mode);
        return;
    }

    // The shape goes into a surface of its own whose blurred alpha, tinted,
    // becomes the shadow; then shadow and shape are composited in turn.
    QRect bounds = p.worldTransform().mapRect(userBounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    QRect shapeRect = bounds & shadowedArea(d);
    if (shapeRect.isEmpty())
        return;
    QImage shape = newSurface(d, shapeRect.size());
    {
        QPainter sp(&shape);
        sp.setRenderHints(p.renderHints());
        QTransform toShape = QTransform::fromTranslate(-shapeRect.x(), -shapeRect.y());
        sp.setTransform(p.worldTransform() * toShape);
        op(sp, QTransform::fromTranslate(-layerOrigin.x(), -layerOrigin.y()) * toShape);
    }
    paintWithShadow(d, shape, shapeRect.topLeft());
}

static QRectF clipBoundsInUserSpace(QPainter& p, const QRect& surface)
{
    QRectF whole = p.worldTransform().inverted().mapRect(QRectF(surface));
    if (!p.hasClipping())
        return whole;
    return p.clipBoundingRect() & whole;
}

std::unique_ptr<GraphicsContextImpl> GraphicsContextImpl::forBitmap(int width, int height)
{
    auto d = std::make_unique<GraphicsContextImpl>();
    d->deviceRect = QRect(0, 0, std::max(width, 0), std::max(height, 0));
    d->baseTransform = QTransform(1, 0, 0, -1, 0, height);
    d->baseInverse = d->baseTransform.inverted();
    Bitmap probe(width, height);
    if (probe.isNull())
        return d;
    // The probe's pixels, taken over: nothing else holds them.
    d->ownedSurface = std::make_unique<QImage>(std::move(probe.data()->image));
    d->ownedPainter = std::make_unique<QPainter>(d->ownedSurface.get());
    d->basePainter = d->ownedPainter.get();
    d->basePainter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    d->basePainter->setTransform(d->baseTransform);
    return d;
}

std::unique_ptr<GraphicsContextImpl> GraphicsContextImpl::forPainter(QPainter& painter, QRect area)
{
    auto d = std::make_unique<GraphicsContextImpl>();
    painter.save();
    QTransform flip(1, 0, 0, -1, area.x(), area.y() + area.height());
    d->baseTransform = flip * painter.worldTransform();
    d->baseInverse = d->baseTransform.inverted();
    // Trusts the caller for the area: paint devices disagree on whether
    // their width counts pixels or device units.
    d->deviceRect = painter.worldTransform().mapRect(area);
    d->pixelRatio = painter.device() ? std::max(painter.device()->devicePixelRatioF(), 1.0) : 1.0;
    d->basePainter = &painter;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setTransform(d->baseTransform);
    return d;
}

GraphicsContext::GraphicsContext(std::unique_ptr<GraphicsContextImpl> impl)
    : m_impl(std::move(impl))
{
}

GraphicsContext::~GraphicsContext()
{
    auto& d = *m_impl;
    while (!d.layers.empty())
        endTransparencyLayer();
    if (d.ownedPainter)
        d.ownedPainter->end();
}

Size GraphicsContext::size() const
{
    QRectF base = m_impl->baseInverse.mapRect(QRectF(m_impl->deviceRect));
    return { base.width(), base.height() };
}

void GraphicsContext::saveGState()
{
    auto& d = *m_impl;
    d.savedStates.push_back({ d.state, d.basePainter ? d.painter().worldTransform() : QTransform(), false });
}

void GraphicsContext::restoreGState()
{
    auto& d = *m_impl;
    size_t floor = d.layers.empty() ? 0 : d.layers.back().savedDepthAtBegin;
    if (d.savedStates.size() <= floor)
        return;
    GraphicsContextImpl::SavedState saved = std::move(d.savedStates.back());
    d.savedStates.pop_back();
    d.state = std::move(saved.state);
    if (!d.basePainter)
        return;
    if (saved.painterSaved)
        d.painter().restore();
    d.painter().setWorldTransform(saved.transform);
}

AffineTransform GraphicsContext::ctm() const
{
    auto& d = *m_impl;
    if (!d.basePainter)
        return {};
    QTransform toBase = d.baseInverse;
    if (!d.layers.empty())
        toBase = QTransform::fromTranslate(d.layers.back().origin.x(), d.layers.back().origin.y()) * d.baseInverse;
    return fromQt(d.painter().worldTransform() * toBase);
}

void GraphicsContext::concatCTM(const AffineTransform& t)
{
    if (m_impl->basePainter)
        m_impl->painter().setTransform(toQt(t), true);
}

void GraphicsContext::translateCTM(double dx, double dy) { concatCTM(AffineTransform::translation(dx, dy)); }
void GraphicsContext::scaleCTM(double sx, double sy) { concatCTM(AffineTransform::scale(sx, sy)); }
void GraphicsContext::rotateCTM(double radians) { concatCTM(AffineTransform::rotation(radians)); }

void GraphicsContext::clipToRect(const Rect& r)
{
    if (!m_impl->basePainter)
        return;
    m_impl->keepPainterState();
    m_impl->painter().setClipRect(toQt(r), Qt::IntersectClip);
}

void GraphicsContext::clipToPath(const Path& path)
{
    if (!m_impl->basePainter)
        return;
    m_impl->keepPainterState();
    m_impl->painter().setClipPath(path.data().path, Qt::IntersectClip);
}

Rect GraphicsContext::clipBoundingBox() const
{
    auto& d = *m_impl;
    if (!d.basePainter)
        return {};
    return fromQt(clipBoundsInUserSpace(d.painter(), surfaceRect(d)));
}

void GraphicsContext::setFillColor(const Color& c) { m_impl->state.fillColor = c; }
void GraphicsContext::setStrokeColor(const Color& c) { m_impl->state.strokeColor = c; }
void GraphicsContext::setLineWidth(double width) { m_impl->state.lineWidth = std::max(width, 0.0); }
void GraphicsContext::setLineCap(LineCap cap) { m_impl->state.lineCap = cap; }
void GraphicsContext::setLineJoin(LineJoin join) { m_impl->state.lineJoin = join; }

void GraphicsContext::setLineDash(double phase, std::vector<double> lengths)
{
    m_impl->state.dashPhase = phase;
    m_impl->state.dashLengths = std::move(lengths);
}

void GraphicsContext::setAlpha(double alpha) { m_impl->state.alpha = std::clamp(alpha, 0.0, 1.0); }
void GraphicsContext::setBlendMode(BlendMode mode) { m_impl->state.blendMode = mode; }

void GraphicsContext::setShadow(Size offset, double blur, const Color& color)
{
    auto& s = m_impl->state;
    s.hasShadow = true;
    s.shadowOffset = offset;
    s.shadowBlur = blur;
    s.shadowColor = color;
}

void GraphicsContext::setShadow(Size offset, double blur) { setShadow(offset, blur, Color::black().withAlpha(1.0 / 3)); }

void GraphicsContext::clearShadow() { m_impl->state.hasShadow = false; }

// Whether a rectangle lands on whole device pixels, unturned: each pixel
// is then covered wholly or not at all.
static bool landsOnWholePixels(const QTransform& toDevice, const QRectF& r)
{
    if (toDevice.type() > QTransform::TxScale)
        return false;
    QRectF device = toDevice.mapRect(r);
    auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-9; };
    return whole(device.left()) && whole(device.top()) && whole(device.right()) && whole(device.bottom());
}

void GraphicsContext::fillRect(const Rect& r)
{
    auto& d = *m_impl;
    QRectF rect = toQt(r);
    // Smoothing has nothing to do on such a rectangle, yet Qt's smoothing
    // filler converts it to a path, scans every row of it, clip or no clip,
    // and allocates as it goes: the plain fill of the same pixels costs a
    // fraction of that, and a page's backgrounds and bands are mostly such
    // rectangles.
    bool shadowShows = d.state.hasShadow && d.state.shadowColor.alpha() > 0;
    if (d.basePainter && !shadowShows && landsOnWholePixels(d.painter().deviceTransform(), rect)) {
        QColor color = toQt(d.state.fillColor);
        paint(d, rect, [&](QPainter& p, const QTransform&) {
            bool smoothed = p.testRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(rect.normalized(), color);
            p.setRenderHint(QPainter::Antialiasing, smoothed);
        });
        return;
    }
    Path path = Path::rect(r);
    fillPath(path);
}

void GraphicsContext::strokeRect(const Rect& r)
{
    Path path = Path::rect(r);
    strokePath(path);
}

void GraphicsContext::clearRect(const Rect& r)
{
    auto& d = *m_impl;
    if (!d.basePainter)
        return;
    QPainter& p = d.painter();
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(toQt(r), Qt::transparent);
    p.restore();
}

void GraphicsContext::fillRoundedRect(const Rect& r, double radiusX, double radiusY)
{
    fillPath(Path::roundedRect(r, radiusX, radiusY));
}

void GraphicsContext::strokeRoundedRect(const Rect& r, double radiusX, double radiusY)
{
    strokePath(Path::roundedRect(r, radiusX, radiusY));
}

void GraphicsContext::fillEllipse(const Rect& r) { fillPath(Path::ellipse(r)); }
void GraphicsContext::strokeEllipse(const Rect& r) { strokePath(Path::ellipse(r)); }

void GraphicsContext::fillPath(const Path& path)
{
    const QPainterPath& qpath = path.data().path;
    QColor color = toQt(m_impl->state.fillColor);
    paint(*m_impl, qpath.boundingRect(), [&](QPainter& p, const QTransform&) { p.fillPath(qpath, color); });
}

void GraphicsContext::strokePath(const Path& path)
{
    const QPainterPath& qpath = path.data().path;
    QPen pen = penFor(m_impl->state);
    double reach = strokeReach(m_impl->state);
    paint(*m_impl, qpath.boundingRect().adjusted(-reach, -reach, reach, reach),
        [&](QPainter& p, const QTransform&) { p.strokePath(qpath, pen); });
}

void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options)
{
    auto& d = *m_impl;
    if (!d.basePainter || gradient.stops.empty())
        return;
    QPointF a = toQt(start), b = toQt(end);
    double length = distance(a, b);
    if (!(length > 0) || !std::isfinite(length))
        return;
    QRectF area = clipBoundsInUserSpace(d.painter(), surfaceRect(d));
    if (area.isEmpty())
        return;
    // The band between the lines through start and end, across the clip,
    // stretched past either end when the gradient extends there.
    double reach = std::hypot(area.width(), area.height()) + distance(a, area.center()) + distance(b, area.center());
    QPointF along = (b - a) / length;
    QPointF across(-along.y() * reach, along.x() * reach);
    double from = (options & DrawsBeforeStartLocation) ? -reach : 0;
    double to = (options & DrawsAfterEndLocation) ? length + reach : length;
    QPolygonF band({ a + along * from + across, a + along * to + across, a + along * to - across,
        a + along * from - across });
    QLinearGradient fill(a, b);
    fill.setStops(stopsFor(gradient));
    fill.setSpread(QGradient::PadSpread);
    QPainterPath shape;
    shape.addPolygon(band);
    paint(d, shape.boundingRect() & area, [&](QPainter& p, const QTransform&) { p.fillPath(shape, QBrush(fill)); });
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
    Point endCenter, double endRadius, unsigned options)
{
    auto& d = *m_impl;
    if (!d.basePainter || gradient.stops.empty())
        return;
    QPointF c0 = toQt(startCenter), c1 = toQt(endCenter);
    double r0 = std::max(startRadius, 0.0), r1 = std::max(endRadius, 0.0);
    double travel = std::max(distance(c0, c1), std::abs(r1 - r0));
    if (!(travel > 0) || !std::isfinite(travel))
        return;
    QRectF area = clipBoundsInUserSpace(d.painter(), surfaceRect(d));
    if (area.isEmpty())
        return;
    // A point takes the colour of the last circle through it, for t in
    // [from, to]; extending takes t far enough to cover the clip, but never
    // to a negative radius. Those circles sweep the convex hull of the two
    // extreme discs, less the points inside both, which no circle between
    // them passes through.
    double reach = (std::hypot(area.width(), area.height()) + distance(c0, area.center()) + r0) / travel + 1;
    double from = (options & DrawsBeforeStartLocation) ? -reach : 0;
    double to = (options & DrawsAfterEndLocation) ? 1 + reach : 1;
    if (r1 > r0)
        from = std::max(from, -r0 / (r1 - r0));
    else if (r0 > r1)
        to = std::min(to, r0 / (r0 - r1));
    auto centerAt = [&](double t) { return c0 + (c1 - c0) * t; };
    auto radiusAt = [&](double t) { return std::max(r0 + (r1 - r0) * t, 0.0); };
    std::vector<QPointF> samples;
    addCircleSamples(samples, centerAt(from), radiusAt(from));
    addCircleSamples(samples, centerAt(to), radiusAt(to));
    QPainterPath shape;
    shape.addPolygon(convexHull(std::move(samples)));
    auto disc = [&](double t) {
        QPainterPath circle;
        double r = radiusAt(t);
        circle.addEllipse(centerAt(t), r, r);
        return circle;
    };
    if (radiusAt(from) > 0 && radiusAt(to) > 0)
        shape = shape.subtracted(disc(from).intersected(disc(to)));
    // Qt's extended radial gradient runs from the focal circle (0) to the
    // centre circle (1).
    QRadialGradient fill(c1, r1, c0, r0);
    fill.setStops(stopsFor(gradient));
    fill.setSpread(QGradient::PadSpread);
    paint(d, shape.boundingRect() & area, [&](QPainter& p, const QTransform&) { p.fillPath(shape, QBrush(fill)); });
}

void GraphicsContext::drawImage(const Image& image, const Rect& r)
{
    auto& d = *m_impl;
    if (!d.basePainter || image.isNull() || r.isEmpty())
        return;
    QTransform world = d.painter().worldTransform();
    double pixelsWide = std::hypot(world.m11(), world.m12()) * std::abs(r.width());
    double pixelsHigh = std::hypot(world.m21(), world.m22()) * std::abs(r.height());
    // A transform that flattens the rectangle shows nothing: decode nothing.
    if (!(pixelsWide > 0) || !(pixelsHigh > 0))
        return;
    if (!d.imageArrival) {
        drawBitmap(image.bitmapForDrawing(pixelsWide, pixelsHigh), r);
        return;
    }
    if (Bitmap held = image.coveringCachedBitmap(pixelsWide, pixelsHigh); !held.isNull()) {
        drawBitmap(held, r);
        return;
    }
    // Screen decodes keep room to grow (Image::kScreenHeadroom), so that a
    // window enlarged or a page zoomed a step is served above, sharp,
    // without reading every file again. Drawn past that room the photo is
    // read at its new size, its smaller picture scaled up meanwhile rather
    // than kept: a page that settles shows every photo sharp.
    image.decodeInBackground(pixelsWide, pixelsHigh, d.imageArrival);
    if (Bitmap smaller = image.largestCachedBitmap(); !smaller.isNull()) {
        drawBitmap(smaller, r);
        return;
    }
    // A broken file gets its own mark from the caller; a picture on its way
    // shows as a pale card.
    if (image.isUnreadable())
        return;
    saveGState();
    setFillColor(Color::gray(0.9));
    fillRect(r);
    restoreGState();
}

void GraphicsContext::setImageArrival(std::function<void()> arrived) { m_impl->imageArrival = std::move(arrived); }

const std::function<void()>& GraphicsContext::imageArrival() const { return m_impl->imageArrival; }

// The device pixel a transform moves the origin to, when it only moves by
// whole pixels; nothing when it scales, turns or lands between pixels.
static std::optional<QPoint> wholePixelShift(const QTransform& toDevice)
{
    if (toDevice.type() > QTransform::TxTranslate)
        return std::nullopt;
    QPointF at(toDevice.dx(), toDevice.dy());
    QPoint whole = at.toPoint();
    if (std::abs(at.x() - whole.x()) > 1e-6 || std::abs(at.y() - whole.y()) > 1e-6)
        return std::nullopt;
    return whole;
}

// A bitmap landing one pixel on one device pixel is a plain copy: Qt's
// smoothing path would cost several times more for the same pixels, and
// pictures kept for the screen are laid down so on every paint.
static bool drawPixelForPixel(QPainter& p, const QImage& pixels, const QRectF& box)
{
    if (pixels.width() != box.width() || pixels.height() != box.height())
        return false;
    auto at = wholePixelShift(p.worldTransform());
    if (!at)
        return false;
    p.setWorldTransform(QTransform());
    drawImageAt(p, *at, pixels);
    return true;
}

// Where a bitmap drawn into box lands on the painter's device pixels when
// it covers them one for one, unscaled and unturned; nothing otherwise.
static std::optional<QPoint> pixelForPixel(GraphicsContextImpl& d, const QImage& pixels, const QRectF& box)
{
    if (d.pixelRatio != 1 || box.width() != pixels.width() || box.height() != pixels.height())
        return std::nullopt;
    // Bitmaps store their top row first, at the box's top edge (maxY).
    auto whole = wholePixelShift(QTransform(1, 0, 0, -1, box.x(), box.y() + box.height()) * d.painter().worldTransform());
    // A bitmap reaching far off the surface is cut down to what shows first.
    if (!whole || !shadowedArea(d).contains(QRect(*whole, pixels.size())))
        return std::nullopt;
    return whole;
}

void GraphicsContext::drawBitmap(const Bitmap& bitmap, const Rect& r)
{
    if (bitmap.isNull())
        return;
    auto& d = *m_impl;
    const QImage& pixels = bitmap.data()->image;
    QRectF box = toQt(r);
    if (d.basePainter && d.state.hasShadow && d.state.shadowColor.alpha() > 0) {
        if (auto at = pixelForPixel(d, pixels, box)) {
            paintWithShadow(d, pixels, *at);
            return;
        }
    }
    paint(d, box, [&](QPainter& p, const QTransform&) {
        // Bitmaps store their top row first; in y-up space that row belongs
        // at the box's top edge, maxY.
        QTransform world = p.worldTransform();
        p.translate(box.x(), box.y() + box.height());
        p.scale(1, -1);
        if (!drawPixelForPixel(p, pixels, box))
            p.drawImage(QRectF(0, 0, box.width(), box.height()), pixels, QRectF(pixels.rect()));
        p.setWorldTransform(world);
    });
}

void GraphicsContext::drawBitmapInBase(const Bitmap& bitmap, const Rect& r)
{
    if (bitmap.isNull())
        return;
    auto& d = *m_impl;
    const QImage& pixels = bitmap.data()->image;
    bool shadowShows = d.state.hasShadow && d.state.shadowColor.alpha() > 0;
    if (d.basePainter && d.pixelRatio == 1 && !shadowShows && pixels.devicePixelRatio() == 1) {
        // Bitmaps store their top row first: the box's maxY edge lands at
        // the top of its place on the device.
        QRectF device = d.baseTransform.mapRect(toQt(r)).translated(-QPointF(painterOrigin(d)));
        QPoint at = device.topLeft().toPoint();
        if (device.size() == QSizeF(pixels.size()) && device.topLeft() == QPointF(at)) {
            QPainter& p = d.painter();
            QTransform world = p.worldTransform();
            qreal opacity = p.opacity();
            QPainter::CompositionMode mode = p.compositionMode();
            bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
            p.resetTransform();
            p.setOpacity(d.state.alpha);
            p.setCompositionMode(toQt(d.state.blendMode));
            if (smooth)
                p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(at, pixels);
            if (smooth)
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.setOpacity(opacity);
            p.setCompositionMode(mode);
            p.setWorldTransform(world);
            return;
        }
    }
    saveGState();
    concatCTM(ctm().inverted());
    drawBitmap(bitmap, r);
    restoreGState();
}

void GraphicsContext::beginTransparencyLayer()
{
    auto& d = *m_impl;
    GraphicsContextImpl::Layer layer;
    layer.stateAtBegin = d.state;
    layer.savedDepthAtBegin = d.savedStates.size();
    if (d.basePainter) {
        QPainter& p = d.painter();
        QRect surface = surfaceRect(d);
        // Only what the clip lets through can reach the parent.
        QRect area = p.hasClipping() ? (p.worldTransform().mapRect(p.clipBoundingRect()).toAlignedRect() & surface)
                                     : surface;
        if (area.isEmpty())
            area = QRect(surface.topLeft(), QSize(1, 1));
        layer.origin = painterOrigin(d) + area.topLeft();
        layer.image = std::make_unique<QImage>(newSurface(d, area.size()));
        layer.painter = std::make_unique<QPainter>(layer.image.get());
        layer.painter->setRenderHints(p.renderHints());
        layer.painter->setTransform(p.worldTransform() * QTransform::fromTranslate(-area.x(), -area.y()));
        if (p.hasClipping())
            layer.painter->setClipPath(p.clipPath());
    }
    d.layers.push_back(std::move(layer));
    d.state.alpha = 1;
    d.state.blendMode = BlendMode::Normal;
    d.state.hasShadow = false;
}

void GraphicsContext::endTransparencyLayer()
{
    auto& d = *m_impl;
    if (d.layers.empty())
        return;
    GraphicsContextImpl::Layer layer = std::move(d.layers.back());
    d.layers.pop_back();
    d.savedStates.resize(layer.savedDepthAtBegin);
    d.state = layer.stateAtBegin;
    if (!layer.painter)
        return;
    layer.painter->end();
    QPainter& p = d.painter();
    QPoint parentOrigin = painterOrigin(d);
    QPointF at = layer.origin - parentOrigin;
    QRectF userBounds = p.worldTransform().inverted().mapRect(QRectF(at, QSizeF(layer.image->size())));
    paint(d, userBounds, [&](QPainter& q, const QTransform& toSurface) {
        QTransform world = q.worldTransform();
        q.setTransform(QTransform::fromTranslate(parentOrigin.x(), parentOrigin.y()) * toSurface);
        drawImageAt(q, at, *layer.image);
        q.setWorldTransform(world);
    });
}

}
