#include "canvas/Page.h"

#include <algorithm>
#include <cmath>

#include "canvas/CreatingCardProperty.h"
#include "canvas/PageLimits.h"

namespace montrelle {

Page Page::fromRecord(const CreatingCardProperty& record)
{
    Page page;
    page.layout = record.ntype();
    page.nRow = std::clamp(record.nrow(), 0, pagelimits::kMaxRowsOrColumns);
    page.nCol = std::clamp(record.ncol(), 0, pagelimits::kMaxRowsOrColumns);
    page.nTotalView = std::clamp(record.ntotal(), 0, pagelimits::kMaxCells);
    page.appearance = PageAppearance::fromRecord(record, PageAppearance::newPage()).withinLimits();
    // Whole pixels: the page model holds integers. NaN and negative sides
    // are no size.
    auto side = [](double pixels) { return pixels >= 0 ? std::min(std::trunc(pixels), double(pagelimits::kMaxSide)) : 0.0; };
    page.pixelSize = { side(record.pagesize().width), side(record.pagesize().height) };
    return page;
}

void Page::toRecord(CreatingCardProperty& record, int itemCount) const
{
    record.setNtype(static_cast<int32_t>(layout));
    record.setPagesize(pixelSize);
    // The page's own rows and columns: the editor's start values (4 x 5)
    // never follow a page model, so saving them would turn a reopened 3 x 3
    // "Grid" page into a 4 x 5 one.
    record.setNrow(nRow);
    record.setNcol(nCol);
    record.setNtotal(static_cast<int32_t>(itemCount));
    appearance.toRecord(record);
}

}
