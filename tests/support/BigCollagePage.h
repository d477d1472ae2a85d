#pragma once

#include "canvas/CreatingCardProperty.h"
#include "layout/LayoutValue.h"

namespace montrelle::test {

// The page record of a big Free Style collage as it is saved: `count`
// items, with borders and shadows.
inline CreatingCardProperty bigFreeStylePage(int count, Size pageSize)
{
    CreatingCardProperty page;
    page.setNtype(layoutvalue::kFreeStyle);
    page.setPagesize(pageSize);
    page.setNrow(4);
    page.setNcol(5);
    page.setNtotal(count);
    page.setIsBorder(true);
    page.setIsShadow(true);
    return page;
}

}
