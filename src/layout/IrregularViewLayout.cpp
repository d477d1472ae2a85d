#include "layout/IrregularViewLayout.h"

namespace montrelle {

// "Classic" and "Focus": the layout pass has already given every photo item
// the frame of its cell.
void IrregularViewLayout::layoutSubviews(const std::vector<LayoutItemView*>&, const View&)
{
}

}
