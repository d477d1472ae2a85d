#include "layout/ScatterViewLayout.h"

#include "layout/LayoutItemView.h"
#include "platform/Random.h"

namespace montrelle {

void ScatterViewLayout::layoutSubviews(const std::vector<LayoutItemView*>& subviews, const Rect& bounds)
{
    Rect r = paddedRect(bounds);
    for (LayoutItemView* item : subviews) {
        if (item->isText())
            continue;
        item->setFrameRotation(0);
        Rect frame = item->frame();
        double u1 = Random::nextDouble();
        double u2 = Random::nextDouble();
        double x = r.x() + u1 * (r.width() - frame.width());
        double y = r.y() + u2 * (r.height() - frame.height());
        item->setFrameOrigin({ x, y });
        item->setFrameCenterRotation(Random::nextDouble() * 60 - 30);
    }
}

}
