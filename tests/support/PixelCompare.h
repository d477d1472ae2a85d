#pragma once

#include <algorithm>
#include <cstdlib>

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

// The largest difference between two pixels in any of their channels.
inline int channelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// The largest channelDifference over two pictures; -1 when their sizes
// differ.
inline int largestDifference(const Bitmap& a, const Bitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            most = std::max(most, channelDifference(a.row(y)[x], b.row(y)[x]));
    return most;
}

}
