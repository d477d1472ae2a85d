/*
 * Pure arithmetic behind the overlays' mouse editing. The hit test gives a handle's position on an
 * upright overlay, and handleTypeForRotation turns that into the side it shows on, by the quadrant
 * of the folded angle. resizedItemSize or resizedPhotoSize then computes the new size from that
 * type and the pointer's motion. The matching origin function shifts the origin by half of the
 * size change, so it must be called after the size is known.
 */
#include "editing/ItemGeometry.h"

#include <cmath>

namespace montrelle {

std::optional<float> AngleFromNorth(Point origin, Point target, bool flipped)
{
    double vx = target.x - origin.x;
    double vy = target.y - origin.y;
    // The length is taken in single precision, and the test rejects zero and NaN alike, since
    // every comparison with NaN is false.
    float len = static_cast<float>(std::sqrt(vx * vx + vy * vy));
    if (!(len > 0) || !std::isfinite(len))
        return std::nullopt;
    double nx = vx / len;
    double ny = vy / len;
    // With x first, atan2 measures from the y axis towards x: a target due east gives 90, due
    // south (unflipped) 180, and due west -90, which is folded below to 270.
    float a = static_cast<float>(std::atan2(nx, flipped ? -ny : ny) * 180 / kPi);
    if (a >= 0)
        return a;
    return static_cast<float>(a + 360);
}

double radians(double degrees)
{
    return degrees * 3.141592653589793 / 180;
}

int wholePoints(double length)
{
    if (!std::isfinite(length) || std::fabs(length) > 1e9)
        return 0;
    return static_cast<int>(length);
}

std::optional<float> foldedDegrees(double degrees)
{
    float a = static_cast<float>(degrees);
    if (!std::isfinite(a))
        return std::nullopt;
    // fmod keeps the dividend's sign: -30 stays -30 and is lifted to 330, while 725 becomes 5.
    a = std::fmod(a, 360.0f);
    if (a < 0)
        a += 360;
    // A tiny negative angle folds to exactly 360 in single precision.
    if (a >= 360)
        a = 0;
    return a;
}

namespace {

// Row of the handle table for a folded angle: 0 for about upright, then one
// row per quarter turn. The boundaries 45, 135 and 225 belong to the row
// before them, 315 to the upright row.
int quadrant(float a)
{
    if (a <= 45 || a >= 315)
        return 0;
    if (a <= 135)
        return 1;
    if (a <= 225)
        return 2;
    return 3;
}

}

int handleTypeForRotation(int position, double rotation)
{
    // Counter-clockwise turns: at a quarter turn the upright bottom-left
    // corner shows at the bottom right.
    static constexpr int kTypes[4][8] = {
        { 0, 1, 2, 3, 4, 5, 6, 7 },
        { 2, 3, 1, 0, 6, 7, 5, 4 },
        { 1, 0, 3, 2, 5, 4, 7, 6 },
        { 3, 2, 0, 1, 7, 6, 4, 5 },
    };
    if (position < 0 || position > 7)
        return -1;
    auto a = foldedDegrees(rotation);
    // An angle that cannot be folded uses the upright row. At 90 degrees, position 0 reads row 1
    // and gives type 2; at exactly 45 it stays type 0.
    return kTypes[a ? quadrant(*a) : 0][position];
}

HandleHit overlayHandleAt(Point p, int w, int h, double rotation)
{
    const Point centres[8] = {
        { 6.0, 6.0 },
        { w - 6.0, h - 6.0 },
        { w - 6.0, 6.0 },
        { 6.0, h - 6.0 },
        { 6.0, double(h / 2) },
        { w - 6.0, double(h / 2) },
        { double(w / 2), 6.0 },
        { double(w / 2), h - 6.0 },
    };
    auto inDisc = [&p](Point c) {
        double dx = p.x - c.x;
        double dy = p.y - c.y;
        return dx * dx + dy * dy <= 36;
    };
    HandleHit hit;
    // The first disc in position order wins: on a 12 by 12 overlay every centre is (6, 6), so any
    // hit there reads as position 0.
    for (int position = 0; position < 8; ++position) {
        if (inDisc(centres[position])) {
            hit.onHandle = true;
            hit.type = handleTypeForRotation(position, rotation);
            break;
        }
    }
    hit.onKnob = inDisc({ double(w / 2 + 20), double(h / 2) });
    return hit;
}

Point resizedItemOrigin(Point origin, double dW, double dH, double rotation)
{
    auto a = foldedDegrees(rotation);
    if (!a)
        return origin;
    static constexpr int kSigns[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    const int* sign = kSigns[quadrant(*a)];
    // Upright, a width gain of 10 moves the origin 5 points left, so the centre stays put.
    return { origin.x + sign[0] * dW / 2, origin.y + sign[1] * dH / 2 };
}

Point resizedPhotoOrigin(Point origin, double dW, double dH, double rotation)
{
    float r = static_cast<float>(rotation);
    // The angle is used unfolded: 180 counts as reversed and adds half of each change, while 45
    // subtracts it.
    bool reversed = (r >= 90 && r < 270) || (r > -270 && r <= -90);
    double sign = reversed ? 1 : -1;
    return { origin.x + sign * dW / 2, origin.y + sign * dH / 2 };
}

namespace {

bool hasArea(Size s)
{
    return s.width > 0 && s.height > 0 && std::isfinite(s.width) && std::isfinite(s.height);
}

}

std::optional<Size> resizedItemSize(Size size, int type, double dx, double dy, Size aspect, bool keepAspect)
{
    if (type < 0 || type > 7)
        return std::nullopt;
    double W = size.width;
    double H = size.height;
    bool corner = type <= 3;
    // A corner dragged by dx 3 and dy -5 resizes vertically; edges 4 and 5 always resize
    // horizontally.
    bool vertical = corner ? std::fabs(dx) <= std::fabs(dy) : (type == 6 || type == 7);
    if (vertical) {
        // Bottom handles grow downwards, where deltaY is positive.
        bool bottom = type == 0 || type == 2 || type == 6;
        H = bottom ? H + dy : H - dy;
    } else {
        bool left = type == 0 || type == 3 || type == 4;
        W = left ? W - dx : W + dx;
    }
    if (keepAspect && hasArea(aspect)) {
        // With an aspect of 4 by 3, a height of 60 gives a width of 80.
        if (vertical)
            W = H * aspect.width / aspect.height;
        else
            H = W * aspect.height / aspect.width;
    }
    return Size { W, H };
}

std::optional<Size> resizedPhotoSize(Size size, int type, double dx, double dy, Size aspect, bool cellLayout)
{
    double W = size.width;
    double H = size.height;
    bool byHeight = false;
    if (cellLayout) {
        // On the cell layouts dy is ignored: types 0, 3, 4 and 6 shrink the width as the pointer
        // moves right, and the others grow it.
        bool left = type == 0 || type == 3 || type == 4 || type == 6;
        W = left ? W - dx : W + dx;
    } else if (type == 6 || type == 7) {
        H = type == 6 ? H + dy : H - dy;
        byHeight = true;
    } else if (type == 4 || type == 0 || type == 3) {
        W = W - dx;
    } else if (type == 5 || type == 1 || type == 2) {
        W = W + dx;
    } else {
        return std::nullopt;
    }
    // A photo without a picture has no proportions to keep; its other side
    // stays.
    if (hasArea(aspect)) {
        if (byHeight)
            W = H * aspect.width / aspect.height;
        else
            H = W * aspect.height / aspect.width;
    }
    return Size { W, H };
}

}
