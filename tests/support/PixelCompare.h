#pragma once

#include "platform/graphics/Bitmap.h"

namespace montrelle::test {

// How many pixels of two pictures differ; -1 when their sizes do.
inline int differingPixels(const Bitmap& a, const Bitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.row(y)[x] != b.row(y)[x];
    return differing;
}

}
