#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace montrelle {

// y grows upward; angles handed to views are degrees counter-clockwise.

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point translated(double dx, double dy) const { return { x + dx, y + dy }; }
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin_, Size size_)
        : origin(origin_)
        , size(size_)
    {
    }
    constexpr Rect(double x, double y, double w, double h)
        : origin { x, y }
        , size { w, h }
    {
    }

    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }

    // Extremes follow the platform: a negative size counts from the other edge.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return { midX(), midY() }; }

    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
    bool isFinite() const;
    Rect standardized() const;
    Rect integral() const;
    Rect translated(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }
    Rect inset(double dx, double dy) const;
    bool contains(Point p) const;
    bool contains(const Rect& other) const;
    // Whether the intersection is not empty, without making it: asked of
    // every item of a page at every paint.
    bool intersects(const Rect& other) const
    {
        return std::max(minX(), other.minX()) < std::min(maxX(), other.maxX())
            && std::max(minY(), other.minY()) < std::min(maxY(), other.maxY());
    }
    Rect intersection(const Rect& other) const;
    Rect united(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double dx, double dy) { return { 1, 0, 0, 1, dx, dy }; }
    static AffineTransform scale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform rotation(double radians);
    static AffineTransform rotationDegrees(double degrees);

    // this first, then other: (p * this) * other.
    AffineTransform concatenated(const AffineTransform& other) const;
    AffineTransform translatedBy(double dx, double dy) const;
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform rotatedBy(double radians) const;
    // The identity when the transform cannot be inverted.
    AffineTransform inverted() const;
    bool isInvertible() const;
    bool isIdentity() const;

    Point apply(Point p) const;
    Size apply(Size s) const;
    // The smallest upright rectangle holding the transformed corners.
    Rect apply(const Rect& r) const;

    bool operator==(const AffineTransform&) const = default;
};

constexpr double kPi = 3.14159265358979323846;
inline double degreesToRadians(double degrees) { return degrees * kPi / 180.0; }
inline double radiansToDegrees(double radians) { return radians * 180.0 / kPi; }

// The platform's textual forms: "{x, y}", "{w, h}", "{{x, y}, {w, h}}", with
// the shortest digits that read back to the same double.
std::string formatNumber(double value);
std::string stringFromPoint(Point p);
std::string stringFromSize(Size s);
std::string stringFromRect(const Rect& r);

// Lenient readers: they take the numbers in order, whatever stands between
// them, and a missing number is 0. They never fail.
Point pointFromString(std::string_view text);
Size sizeFromString(std::string_view text);
Rect rectFromString(std::string_view text);

}
