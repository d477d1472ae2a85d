/*
 * Implements the rectangle, affine-transform and text-form helpers. Rect methods go through minX
 * to maxY, so a negative size counts from the other edge, and empty rects (a non-positive or NaN
 * size) take early returns in integral, contains and united. Transforms act on row vectors, and
 * the translatedBy, scaledBy and rotatedBy methods put the new step in front, so it applies before
 * the existing transform. formatNumber writes the text forms, and the readers pull numbers out of
 * any text through scanNumbers.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace montrelle {

bool Rect::isFinite() const
{
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) && std::isfinite(size.height);
}

Rect Rect::standardized() const
{
    // A rect at x 10 with width -4 becomes x 6 with width 4.
    return { minX(), minY(), std::fabs(size.width), std::fabs(size.height) };
}

Rect Rect::integral() const
{
    // An empty rect gives the zero rect at the origin, not an empty rect left in place.
    if (isEmpty())
        return {};
    double x0 = std::floor(minX());
    double y0 = std::floor(minY());
    // Grows outward to whole numbers: x 0.5 with width 2 has maxX 2.5, giving x 0 and width 3.
    return { x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0 };
}

Rect Rect::inset(double dx, double dy) const
{
    Rect r = standardized();
    return { r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy };
}

bool Rect::contains(Point p) const
{
    // Half-open: a point on minX is inside, and a point on maxX is outside.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const
{
    // An empty rect contains nothing and lies inside nothing.
    return !isEmpty() && !other.isEmpty() && other.minX() >= minX() && other.maxX() <= maxX()
        && other.minY() >= minY() && other.maxY() <= maxY();
}

Rect Rect::intersection(const Rect& other) const
{
    double x0 = std::max(minX(), other.minX());
    double y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX());
    double y1 = std::min(maxY(), other.maxY());
    // Edges that only touch give zero width, and so the zero rect, in line with intersects.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

Rect Rect::united(const Rect& other) const
{
    // An empty side is ignored rather than stretching the union out to its origin.
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

AffineTransform AffineTransform::rotation(double radians)
{
    double s = std::sin(radians);
    double c = std::cos(radians);
    // With row vectors, +90° sends (1, 0) to (0, 1), which is counter-clockwise in y-up space.
    return { c, s, -s, c, 0, 0 };
}

AffineTransform AffineTransform::rotationDegrees(double degrees)
{
    // Quarter turns are exact so that rotated frames keep whole numbers.
    double turns = degrees / 90.0;
    // Infinity's floor equals itself, so the isfinite test keeps it out of lround; NaN already
    // fails the equality.
    if (turns == std::floor(turns) && std::isfinite(turns)) {
        // fmod keeps the sign: -90° gives q -1, and adding 4 makes it 3, which is cos 0 and sin
        // -1.
        long q = std::lround(std::fmod(turns, 4.0));
        if (q < 0)
            q += 4;
        static constexpr std::array<std::array<double, 2>, 4> cs { { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } } };
        double c = cs[static_cast<size_t>(q)][0];
        double s = cs[static_cast<size_t>(q)][1];
        return { c, s, -s, c, 0, 0 };
    }
    return rotation(degreesToRadians(degrees));
}

AffineTransform AffineTransform::concatenated(const AffineTransform& o) const
{
    // The row-vector product this × o: translation(5, 0).concatenated(scale(2, 2)) moves first and
    // then doubles, so tx is 5·2 = 10.
    return {
        a * o.a + b * o.c,
        a * o.b + b * o.d,
        c * o.a + d * o.c,
        c * o.b + d * o.d,
        tx * o.a + ty * o.c + o.tx,
        tx * o.b + ty * o.d + o.ty,
    };
}

AffineTransform AffineTransform::translatedBy(double dx, double dy) const
{
    // The translation is prepended, so it acts in the current user space: scale(2,
    // 2).translatedBy(1, 0) sends (0, 0) to (2, 0).
    return translation(dx, dy).concatenated(*this);
}

AffineTransform AffineTransform::scaledBy(double sx, double sy) const
{
    return scale(sx, sy).concatenated(*this);
}

AffineTransform AffineTransform::rotatedBy(double radians) const
{
    return rotation(radians).concatenated(*this);
}

bool AffineTransform::isInvertible() const
{
    double det = a * d - b * c;
    // A NaN determinant passes != 0 but fails isfinite.
    return det != 0 && std::isfinite(det);
}

AffineTransform AffineTransform::inverted() const
{
    double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det))
        return identity();
    // Worked example: translation(3, 4) has det 1, so tx = 0·4 − 1·3 = −3 and ty = 0·3 − 1·4 = −4.
    return {
        d / det,
        -b / det,
        -c / det,
        a / det,
        (c * ty - d * tx) / det,
        (b * tx - a * ty) / det,
    };
}

bool AffineTransform::isIdentity() const
{
    return *this == identity();
}

Point AffineTransform::apply(Point p) const
{
    return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty };
}

Size AffineTransform::apply(Size s) const
{
    // A size is a vector, so the translation is left out.
    return { a * s.width + c * s.height, b * s.width + d * s.height };
}

Rect AffineTransform::apply(const Rect& r) const
{
    Rect s = r.standardized();
    // All four corners are needed, because a rotation or shear can carry any corner to an extreme.
    std::array<Point, 4> corners { apply(Point { s.minX(), s.minY() }), apply(Point { s.maxX(), s.minY() }),
        apply(Point { s.minX(), s.maxY() }), apply(Point { s.maxX(), s.maxY() }) };
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

std::string formatNumber(double value)
{
    if (value == 0)
        return "0"; // no "-0" in saved files
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    std::array<char, 64> buffer {};
    // With no format given, to_chars writes the shortest form that reads back exactly; a failure
    // falls back to "0".
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc())
        return "0";
    return std::string(buffer.data(), end);
}

std::string stringFromPoint(Point p)
{
    return "{" + formatNumber(p.x) + ", " + formatNumber(p.y) + "}";
}

std::string stringFromSize(Size s)
{
    return "{" + formatNumber(s.width) + ", " + formatNumber(s.height) + "}";
}

std::string stringFromRect(const Rect& r)
{
    return "{" + stringFromPoint(r.origin) + ", " + stringFromSize(r.size) + "}";
}

namespace {

// Reads up to N numbers in order from free text.
template <size_t N>
std::array<double, N> scanNumbers(std::string_view text)
{
    std::array<double, N> values {};
    size_t found = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end && found < N) {
        char ch = *p;
        // 'n', 'i', 'N' and 'I' let "nan" and "inf" through, since from_chars accepts them.
        bool startsNumber = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+'
            || ch == 'n' || ch == 'i' || ch == 'N' || ch == 'I';
        if (!startsNumber) {
            ++p;
            continue;
        }
        // from_chars rejects a leading '+', so the scan starts after it.
        const char* start = (ch == '+') ? p + 1 : p;
        double value = 0;
        auto [next, ec] = std::from_chars(start, end, value);
        if (ec == std::errc::result_out_of_range) {
            // Beyond a double: a huge exponent clamps to infinity, a tiny one to 0.
            std::string_view matched(start, static_cast<size_t>(next - start));
            // "1e-400" reads as 0, and "-1e400" reads as minus infinity.
            bool tiny = matched.find("e-") != std::string_view::npos || matched.find("E-") != std::string_view::npos;
            value = tiny ? 0.0 : (*start == '-' ? -HUGE_VAL : HUGE_VAL);
        } else if (ec != std::errc()) {
            // A character that only looked like a start, such as a lone '-' or the 'n' of "none",
            // is stepped over one at a time.
            ++p;
            continue;
        }
        values[found++] = value;
        // Parsing resumes past the number, so "{1.5, -2}" reads 1.5 and then -2.
        p = next;
    }
    return values;
}

}

Point pointFromString(std::string_view text)
{
    auto v = scanNumbers<2>(text);
    return { v[0], v[1] };
}

Size sizeFromString(std::string_view text)
{
    auto v = scanNumbers<2>(text);
    return { v[0], v[1] };
}

Rect rectFromString(std::string_view text)
{
    auto v = scanNumbers<4>(text);
    // Numbers that are missing stay 0: "{{1, 2}}" gives a width and height of 0.
    return { v[0], v[1], v[2], v[3] };
}

}
