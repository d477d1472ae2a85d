#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class PathData;

// A shape of straight and curved segments in y-up coordinates, like the
// platform's bezier paths. Copies are independent.
class Path {
public:
    enum class FillRule { NonZero,
        EvenOdd };

    Path();
    ~Path();
    Path(const Path&);
    Path& operator=(const Path&);
    Path(Path&&) noexcept;
    Path& operator=(Path&&) noexcept;

    static Path rect(const Rect& r);
    // The rectangle with its corners rounded by cornerRadius, as a layer's
    // shape is; a plain rectangle when the radius is not positive.
    static Path rect(const Rect& r, double cornerRadius);
    static Path roundedRect(const Rect& r, double radiusX, double radiusY);
    static Path ellipse(const Rect& r);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadCurveTo(Point control, Point end);
    // An arc of the circle about center from startDegrees to endDegrees,
    // counter-clockwise in y-up space unless clockwise; joined to the
    // current point by a line when there is one.
    void addArc(Point center, double radius, double startDegrees, double endDegrees, bool clockwise = false);
    void closePath();

    void addRect(const Rect& r);
    // Radii are clamped to half the rectangle's sides.
    void addRoundedRect(const Rect& r, double radiusX, double radiusY);
    void addEllipse(const Rect& r);
    void addPath(const Path& other);

    bool isEmpty() const;
    Point currentPoint() const;
    // The smallest rectangle holding every point and control point's curve.
    Rect bounds() const;
    bool contains(Point p) const;
    FillRule fillRule() const;
    void setFillRule(FillRule rule);

    void transform(const AffineTransform& t);
    Path transformed(const AffineTransform& t) const;

    // For the Qt adapters only.
    const PathData& data() const { return *m_data; }

private:
    std::unique_ptr<PathData> m_data;
};

}
