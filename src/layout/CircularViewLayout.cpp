/*
 * Places the photo items on concentric rings around the centre of the view's padded bounds. A
 * single pass over the items finds the largest width and height, a cell size and the photo count.
 * The outer radius is pulled in by the largest item's half-diagonal, and ring sizes come from
 * RingPlacement. Each ring then spreads its items evenly over a full turn while the radius shrinks
 * ring by ring.
 */
#include "layout/CircularViewLayout.h"

#include <algorithm>
#include <cmath>

#include "layout/LayoutItemView.h"
#include "layout/LayoutNumbers.h"
#include "layout/RingPlacement.h"
#include "platform/gui/View.h"

namespace montrelle {

void CircularViewLayout::layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view)
{
    // With no items the loop below would leave cell at 0 and place nothing.
    if (subviews.empty())
        return;
    Rect r = paddedRect(view.bounds());

    double maxW = 0;
    double maxH = 0;
    int cell = 0;
    int photos = 0;
    for (LayoutItemView* item : subviews) {
        Rect frame = item->view().frame();
        maxW = std::max(maxW, frame.width());
        maxH = std::max(maxH, frame.height());
        // Only the last item's size counts, whatever the others are.
        cell = LayoutNumbers::truncated(std::min(frame.width(), frame.height()));
        if (!item->isText())
            ++photos;
    }
    // With maxW 120 and maxH 90 this is sqrt(3600 + 2025) = 75, so an item centred on the outer
    // ring, before jitter, reaches at most the rect's shorter half-extent.
    double halfDiagonal = std::sqrt((maxW * 0.5) * (maxW * 0.5) + (maxH * 0.5) * (maxH * 0.5));
    Point center { r.x() + r.width() * 0.5, r.y() + r.height() * 0.5 };
    double radius = std::min(r.width(), r.height()) * 0.5 - halfDiagonal;

    int rings = RingPlacement::ringCount(radius, cell);
    if (rings <= 0)
        return;
    int total = static_cast<int>(subviews.size());
    RingPlacement::RingSizes n = RingPlacement::sizes(total, rings);
    // The ring sizes are for all items, text included. Photos they leave over join the first ring:
    // 12 photos against sizes summing to 10 put 2 more on ring 0.
    int leftover = photos - RingPlacement::sum(n, rings);
    if (leftover > 0)
        n[0] += leftover;

    // The angle is never reset, so each ring starts where the previous one stopped.
    double angle = 0;
    int first = 0;
    for (int i = 0; i < rings; ++i) {
        int count = n[static_cast<size_t>(i)];
        if (count > 0) {
            double step = LayoutNumbers::kTwoPi / count;
            RingPlacement::forPhotos(subviews, first, count, [&](LayoutItemView& item) {
                Point p = RingPlacement::jitteredPoint(center, radius, angle);
                Rect frame = item.view().frame();
                // The rotation is cleared before the origin is set, and the tilt is then applied
                // about the centre.
                item.view().setFrameRotation(0);
                item.view().setFrameOrigin({ p.x - frame.width() * 0.5, p.y - frame.height() * 0.5 });
                item.view().setFrameCenterRotation(RingPlacement::tilt(angle));
                angle += step;
            });
        }
        first += count;
        // A 64-bit sum: a giant last item must not overflow the ring step.
        radius -= static_cast<long long>(cell) + 10;
    }
}

}
