/*
 * Places the photos as a heart, in three ring groups: two upper lobes and a lower point. All three
 * centres and the starting radius come from q, which is derived from the padded rect's truncated
 * shorter side. Each lobe gets ring sizes for a third of the photos. The groups are placed in
 * order left, right, bottom, each taking the next run of items. offsetFor nudges photos toward the
 * outline by the degree sector of their angle.
 */
#include "layout/HeartViewLayout.h"

#include <algorithm>
#include <cmath>

#include "layout/LayoutItemView.h"
#include "layout/LayoutNumbers.h"
#include "layout/RingPlacement.h"
#include "platform/gui/View.h"

namespace montrelle {

namespace {

enum class Group { Left,
    Right,
    Bottom };

// Pulls each ring group into the outline of the heart, by the whole degree
// of the photo's angle.
Point offsetFor(Group group, int sector)
{
    switch (group) {
    case Group::Left:
        return sector >= 225 && sector <= 269 ? Point { 10, -30 } : Point {};
    case Group::Right:
        return sector >= 315 && sector <= 359 ? Point { -10, -30 } : Point {};
    case Group::Bottom:
        if (sector >= 0 && sector <= 44)
            return { 20, 20 };
        if (sector >= 135 && sector <= 179)
            return { -30, 0 };
        if (sector >= 180 && sector <= 224)
            return { 15, 0 };
        if (sector >= 225 && sector <= 269)
            return { 5, 0 };
        if (sector >= 270 && sector <= 314)
            return { -40, 0 };
        if (sector >= 315 && sector <= 359)
            return { -30, 0 };
        return {};
    }
    return {};
}

}

void HeartViewLayout::layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view)
{
    Rect r = paddedRect(view.bounds());
    int wR = LayoutNumbers::truncated(r.width());
    int hR = LayoutNumbers::truncated(r.height());
    // 64-bit so that the page-size arithmetic cannot overflow on any page.
    long long side = hR < wR ? hR : wR;
    // With a shorter side of 800: 7*800/8 = 700, less 20 gives 680, and /4 gives q = 170. q is
    // both the lobe offset and the first ring's radius.
    long long q = ((7 * side) / 8 - 20) / 4;
    long long halfW = wR / 2;
    // The lobes sit q + 20 either side of the middle. With hR 600 and q 170, the lobes' y offset
    // is 370 and the bottom's is 600 - 10 - 510 = 80.
    Point left { r.x() + static_cast<double>(halfW - q) - 20, r.y() + static_cast<double>(hR - 10 - q) - 50 };
    Point right { r.x() + static_cast<double>(halfW + q) + 20, r.y() + static_cast<double>(hR - 10 - q) - 50 };
    Point bottom { r.x() + static_cast<double>(halfW), r.y() + static_cast<double>(hR - 10 - 3 * q) };

    // Starting at 500 caps the cell size, so the smallest item side counts only below that.
    double cellSize = 500;
    int photos = 0;
    for (LayoutItemView* item : subviews) {
        Rect frame = item->view().frame();
        cellSize = std::min(cellSize, std::min(frame.width(), frame.height()));
        if (!item->isText())
            ++photos;
    }
    int cell = LayoutNumbers::truncated(cellSize);
    double radiusStart = static_cast<double>(q);
    int rings = RingPlacement::ringCount(radiusStart, cell);
    if (rings <= 0)
        return;

    // Integer division: with 10 photos each lobe gets 3, and the remainder is left to the bottom
    // group.
    int perLobe = photos / 3;
    RingPlacement::RingSizes n = RingPlacement::sizes(perLobe, rings);
    int leftover = perLobe - RingPlacement::sum(n, rings);
    if (leftover > 0)
        n[0] += leftover;

    double angle = 0;
    // Each group restarts at radiusStart and begins at item index offset. It returns how many
    // photos it placed, which sets where the next group starts.
    auto placeGroup = [&](Group group, Point center, int offset) {
        int placed = 0;
        double radius = radiusStart;
        int first = offset;
        for (int i = 0; i < rings; ++i) {
            int count = n[static_cast<size_t>(i)];
            if (count > 0) {
                double step = LayoutNumbers::kTwoPi / count;
                RingPlacement::forPhotos(subviews, first, count, [&](LayoutItemView& item) {
                    double degrees = angle * LayoutNumbers::kDegreesPerRadian;
                    // Truncating and taking the remainder folds angles past a full turn: 7.0 rad
                    // is about 401 degrees, which gives sector 41.
                    int sector = LayoutNumbers::truncated(degrees) % 360;
                    Point p = RingPlacement::jitteredPoint(center, radius, angle);
                    Rect frame = item.view().frame();
                    item.view().setFrameRotation(0);
                    Point shift = offsetFor(group, sector);
                    p = p.translated(shift.x, shift.y);
                    item.view().setFrameOrigin({ p.x - frame.width() * 0.5, p.y - frame.height() * 0.5 });
                    item.view().setFrameCenterRotation(RingPlacement::tilt(angle));
                    angle += step;
                    ++placed;
                });
            }
            first += count;
            radius -= static_cast<long long>(cell) + 10;
        }
        return placed;
    };

    int leftPlaced = placeGroup(Group::Left, left, 0);
    // Only the right group restarts at angle 0.
    angle = 0;
    placeGroup(Group::Right, right, leftPlaced);
    // The bottom group continues from the right group's angle and takes every
    // photo the lobes left, which may also shrink its outer ring.
    int both = 2 * leftPlaced;
    // With 10 photos, 3 placed per lobe and n summing to 3, n[0] grows by 10 - (6 + 3) = 1, so the
    // bottom group's rings hold the 4 remaining photos.
    n[0] += photos - (both + RingPlacement::sum(n, rings));
    placeGroup(Group::Bottom, bottom, both);
}

}
