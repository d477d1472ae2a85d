/*
 * Flows the photo items in rows from the top of the padded rectangle downward, with y decreasing.
 * The row height is the tallest item so far plus the nPlace gap. Text items are skipped.
 */
#include "layout/WrappedViewLayout.h"

#include "layout/LayoutItemView.h"
#include "platform/gui/View.h"

namespace montrelle {

void WrappedViewLayout::layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view)
{
    Rect r = paddedRect(view.bounds());
    double x = r.x();
    double y = r.y() + r.height();
    double rowHeight = 0;
    // The 10-point slack lets a row end slightly past the right margin
    // rather than leave a wide gap.
    double rowEnd = r.x() + r.width() + 10;
    for (LayoutItemView* item : subviews) {
        if (item->isText())
            continue;
        Rect frame = item->view().frame();
        double w = frame.width();
        double h = frame.height();
        Point origin;
        // On a wrap, y drops by the previous row's height and this item starts the new row. The
        // first item alone can take this branch with a rowHeight of 0, which leaves y unchanged.
        if (x + w >= rowEnd) {
            x = r.x();
            y -= rowHeight;
            origin = { x, y - h };
            x += w + nPlace();
            rowHeight = h + nPlace();
        } else {
            origin = { x, y - h };
            x += w + nPlace();
            if (h >= rowHeight)
                rowHeight = h + nPlace();
        }
        item->view().setFrameRotation(0);
        // Example: with nPlace 3 and padded rectangle (5, 5, 390, 290), a first item 100 high gets
        // origin (5, 195), moved to (8, 192).
        item->view().setFrameOrigin(origin.translated(nPlace(), -nPlace()));
    }
}

}
