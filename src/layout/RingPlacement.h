#pragma once

#include <array>
#include <functional>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class LayoutItemView;

// What the "Circular" and "Heart" layouts share: ring sizes, the walk over
// the photo items of one ring, and the jittered point and tilt of a photo.
class RingPlacement {
public:
    // The per-ring table holds this many rings; more are folded into the
    // outermost ring by the callers' leftover step.
    static constexpr int kMaxRings = 12;
    using RingSizes = std::array<int, kMaxRings>;

    // The ring count for a start radius and cell size, held to kMaxRings;
    // 0 when nothing can be placed (no positive cell, or the radius too
    // negative).
    static int ringCount(double radius, int cellSize);

    // n(i) = ((total - n(0) - ... - n(i-1)) * 3) / (2 * rings), i < rings.
    static RingSizes sizes(int total, int rings);
    static int sum(const RingSizes& sizes, int rings);

    // Calls place(item) for the photo items (text items skipped and not
    // counted) whose photo index p satisfies first <= p < first + count.
    static void forPhotos(const std::vector<LayoutItemView*>& subviews, int first, int count,
        const std::function<void(LayoutItemView&)>& place);

    // The point at angle a on the circle, with a jitter of 0 to 19 points
    // toward larger x and y: two draws, x first.
    static Point jitteredPoint(Point center, double radius, double angle);
    // The tilt in whole degrees: one draw modulo the angle in degrees plus
    // 270, modulo 360, plus 15.
    static int tilt(double angle);
};

}
