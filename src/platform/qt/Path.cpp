/*
 * Path keeps its outline in a PathData, which holds a QPainterPath and a flag saying whether any
 * point has been added. Every builder sets that flag, isEmpty and bounds read it, and a segment
 * call made before any point first starts a subpath, so that Qt's implicit origin is never joined
 * in. Copying duplicates the PathData. Moving swaps PathData pointers, so the source always keeps
 * a valid one. The static makers build a fresh Path and call the matching add method on it.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

#include "platform/qt/PathData.h"
#include "platform/qt/QtConversions.h"

namespace montrelle {

Path::Path()
    : m_data(std::make_unique<PathData>())
{
}

Path::~Path() = default;

Path::Path(const Path& other)
    : m_data(std::make_unique<PathData>(*other.m_data))
{
}

Path& Path::operator=(const Path& other)
{
    if (this != &other)
        *m_data = *other.m_data;
    return *this;
}

// A moved-from path stays usable (empty) rather than holding nothing.
Path::Path(Path&& other) noexcept
    : m_data(std::make_unique<PathData>())
{
    std::swap(m_data, other.m_data);
}

Path& Path::operator=(Path&& other) noexcept
{
    // The moved-from path takes this path's old contents rather than being emptied.
    std::swap(m_data, other.m_data);
    return *this;
}

Path Path::rect(const Rect& r)
{
    Path p;
    p.addRect(r);
    return p;
}

Path Path::rect(const Rect& r, double cornerRadius)
{
    // A radius of zero, a negative radius or NaN fails the test and gives a plain rectangle.
    return cornerRadius > 0 ? roundedRect(r, cornerRadius, cornerRadius) : rect(r);
}

Path Path::roundedRect(const Rect& r, double radiusX, double radiusY)
{
    Path p;
    p.addRoundedRect(r, radiusX, radiusY);
    return p;
}

Path Path::ellipse(const Rect& r)
{
    Path p;
    p.addEllipse(r);
    return p;
}

void Path::moveTo(Point p)
{
    m_data->path.moveTo(toQt(p));
    m_data->hasCurrentPoint = true;
}
void Path::lineTo(Point p)
{
    // Without a current point, the first point starts a subpath instead of drawing a line from the
    // origin.
    if (!m_data->hasCurrentPoint)
        return moveTo(p);
    m_data->path.lineTo(toQt(p));
}
void Path::curveTo(Point c1, Point c2, Point end)
{
    // Without a current point, the curve starts at its first control point.
    if (!m_data->hasCurrentPoint)
        moveTo(c1);
    m_data->path.cubicTo(toQt(c1), toQt(c2), toQt(end));
}
void Path::quadCurveTo(Point c, Point end)
{
    if (!m_data->hasCurrentPoint)
        moveTo(c);
    m_data->path.quadTo(toQt(c), toQt(end));
}
void Path::closePath() { m_data->path.closeSubpath(); }

void Path::addArc(Point center, double radius, double startDegrees, double endDegrees, bool clockwise)
{
    // For example, clockwise from 0 to 90 gives a raw sweep of 90, which becomes 90 and then -270,
    // the long way round. Counter-clockwise from 0 to -90 gives fmod(-90) = -90, which becomes
    // 270.
    double sweep = endDegrees - startDegrees;
    // The sweep runs the asked way round, at most one full turn.
    if (clockwise) {
        sweep = -std::fmod(-sweep, 360.0);
        if (sweep > 0)
            sweep -= 360;
    } else {
        sweep = std::fmod(sweep, 360.0);
        if (sweep < 0)
            sweep += 360;
    }
    // Angles a whole turn apart, such as 0 to 360, reduce to 0 but mean a full circle. Equal
    // angles keep a sweep of zero.
    if (sweep == 0 && endDegrees != startDegrees)
        sweep = clockwise ? -360 : 360;
    QRectF box(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
    double startRadians = degreesToRadians(startDegrees);
    QPointF start(center.x + radius * std::cos(startRadians), center.y + radius * std::sin(startRadians));
    QPainterPath& path = m_data->path;
    // The arc is joined to the existing subpath by a straight line to its start point.
    if (m_data->hasCurrentPoint)
        path.lineTo(start);
    else
        path.moveTo(start);
    m_data->hasCurrentPoint = true;
    // QPainterPath's angles run counter-clockwise with y down; ours run
    // counter-clockwise with y up, which is the same curve mirrored.
    path.arcTo(box, -startDegrees, -sweep);
}

void Path::addRect(const Rect& r)
{
    m_data->path.addRect(toQt(r));
    m_data->hasCurrentPoint = true;
}

void Path::addRoundedRect(const Rect& r, double radiusX, double radiusY)
{
    QRectF box = toQt(r);
    // Each radius is capped at half the side, so corners cannot overlap. A 10-wide box asked for
    // radius 8 gets 5. A zero-width box gets 0 and falls back to a plain rectangle.
    double rx = std::clamp(radiusX, 0.0, box.width() / 2);
    double ry = std::clamp(radiusY, 0.0, box.height() / 2);
    if (rx <= 0 || ry <= 0)
        m_data->path.addRect(box);
    else
        m_data->path.addRoundedRect(box, rx, ry);
    m_data->hasCurrentPoint = true;
}

void Path::addEllipse(const Rect& r)
{
    m_data->path.addEllipse(toQt(r));
    m_data->hasCurrentPoint = true;
}

void Path::addPath(const Path& other)
{
    // Adding an empty path changes nothing, including this path's flag.
    if (!other.m_data->hasCurrentPoint)
        return;
    m_data->path.addPath(other.m_data->path);
    m_data->hasCurrentPoint = true;
}

bool Path::isEmpty() const { return !m_data->hasCurrentPoint; }
Point Path::currentPoint() const { return fromQt(m_data->path.currentPosition()); }

Rect Path::bounds() const
{
    // An empty path reports a default Rect, not the bounds of Qt's implicit origin.
    if (isEmpty())
        return {};
    return fromQt(m_data->path.boundingRect());
}

bool Path::contains(Point p) const { return m_data->path.contains(toQt(p)); }

Path::FillRule Path::fillRule() const
{
    // Any Qt rule other than odd-even is reported as non-zero.
    return m_data->path.fillRule() == Qt::OddEvenFill ? FillRule::EvenOdd : FillRule::NonZero;
}

void Path::setFillRule(FillRule rule)
{
    m_data->path.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
}

void Path::transform(const AffineTransform& t) { m_data->path = toQt(t).map(m_data->path); }

Path Path::transformed(const AffineTransform& t) const
{
    // The original stays untouched, because the copy owns its own PathData.
    Path copy(*this);
    copy.transform(t);
    return copy;
}

}
