/*
 * Puts each photo item at a uniformly random origin inside the padded rectangle and gives it a
 * tilt of -30 to 30 degrees, using three draws per item; text items are neither moved nor rotated.
 */
#include "layout/ScatterViewLayout.h"

#include "layout/LayoutItemView.h"
#include "platform/core/Random.h"
#include "platform/gui/View.h"

namespace montrelle {

void ScatterViewLayout::layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view)
{
    Rect r = paddedRect(view.bounds());
    for (LayoutItemView* item : subviews) {
        if (item->isText())
            continue;
        // The rotation is cleared first, so the frame read next gives the item's size without a
        // tilt.
        item->view().setFrameRotation(0);
        Rect frame = item->view().frame();
        double u1 = Random::nextDouble();
        double u2 = Random::nextDouble();
        double x = r.x() + u1 * (r.width() - frame.width());
        double y = r.y() + u2 * (r.height() - frame.height());
        item->view().setFrameOrigin({ x, y });
        item->view().setFrameCenterRotation(Random::nextDouble() * 60 - 30);
    }
}

}
