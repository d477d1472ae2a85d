/*
 * Maps a stored layout value to its strategy, and gives the base class's margin inset and its
 * empty placement.
 */
#include "layout/ViewLayout.h"

#include "layout/CircularViewLayout.h"
#include "layout/HeartViewLayout.h"
#include "layout/IrregularViewLayout.h"
#include "layout/ScatterViewLayout.h"
#include "layout/WrappedViewLayout.h"

namespace montrelle {

std::unique_ptr<ViewLayout> ViewLayout::viewLayoutForValue(int layoutValue)
{
    switch (layoutValue) {
    case 0:
        return CircularViewLayout::viewLayout();
    case 1:
        return WrappedViewLayout::viewLayout();
    case 2:
        return HeartViewLayout::viewLayout();
    case 3:
    // Values 3 and 5 both select the irregular layout.
    case 5:
        return IrregularViewLayout::viewLayout();
    case 4:
        return ScatterViewLayout::viewLayout();
    default:
        // Any other value selects no strategy.
        return nullptr;
    }
}

Rect ViewLayout::paddedRect(const Rect& bounds) const
{
    double x = bounds.x() + m_padleft;
    double y = bounds.y() + m_padbottom;
    // Example: bounds (0, 0, 400, 300) with all margins 5 give (5, 5, 390, 290).
    return { x, y, bounds.width() - x - m_padright, bounds.height() - y - m_padtop };
}

void ViewLayout::layoutSubviews(const std::vector<LayoutItemView*>&, const View&)
{
}

}
