/*
 * Works out the ring arithmetic shared by the ring layouts: how many rings fit, how many photos
 * each ring takes, which photo items fall in a ring, and the randomized point and tilt of each
 * photo. Both jitteredPoint and tilt draw from the process-wide Random source.
 */
#include "layout/RingPlacement.h"

#include <algorithm>
#include <cmath>

#include "layout/LayoutItemView.h"
#include "layout/LayoutNumbers.h"
#include "platform/core/Random.h"

namespace montrelle {

int RingPlacement::ringCount(double radius, int cellSize)
{
    if (cellSize <= 0)
        return 0;
    // A negative radius gives a negative quotient, which the final clamp turns into 0 rings.
    double quotient = radius / cellSize;
    if (!std::isfinite(quotient))
        return 0;
    // Clamped before the + 1 so that a huge quotient cannot overflow.
    int rings = std::min(LayoutNumbers::truncated(quotient), kMaxRings) + 1;
    return std::clamp(rings, 0, kMaxRings);
}

RingPlacement::RingSizes RingPlacement::sizes(int total, int rings)
{
    RingSizes n {};
    int placed = 0;
    for (int i = 0; i < rings && i < kMaxRings; ++i) {
        // Example: total 10 and rings 2 give n(0) = 30 / 4 = 7 and n(1) = 9 / 4 = 2, so sum is 9
        // and one photo is left for the leftover step.
        n[static_cast<size_t>(i)] = ((total - placed) * 3) / (2 * rings);
        placed += n[static_cast<size_t>(i)];
    }
    return n;
}

int RingPlacement::sum(const RingSizes& sizes, int rings)
{
    int total = 0;
    for (int i = 0; i < rings && i < kMaxRings; ++i)
        total += sizes[static_cast<size_t>(i)];
    return total;
}

void RingPlacement::forPhotos(const std::vector<LayoutItemView*>& subviews, int first, int count,
    const std::function<void(LayoutItemView&)>& place)
{
    int photo = 0;
    for (LayoutItemView* item : subviews) {
        if (item->isText())
            continue;
        // Stops the walk once the range is passed.
        if (photo >= first + count)
            return;
        if (photo >= first)
            place(*item);
        ++photo;
    }
}

Point RingPlacement::jitteredPoint(Point center, double radius, double angle)
{
    double x = center.x + radius * std::cos(angle) + (Random::next() % 20);
    double y = center.y + radius * std::sin(angle) + (Random::next() % 20);
    return { x, y };
}

int RingPlacement::tilt(double angle)
{
    int draw = Random::next();
    // Example: angle 0 gives 270 + 15, so the draw is taken modulo 285; angle pi/2 gives 360,
    // which fmod makes 0, so modulo 15.
    int divisor = LayoutNumbers::truncated(std::fmod(angle * LayoutNumbers::kDegreesPerRadian + 270.0, 360.0)) + 15;
    // The angle only grows from 0, so the divisor stays in 15..374; the
    // guard keeps a hand-made negative angle from dividing by zero.
    return divisor > 0 ? draw % divisor : 0;
}

}
