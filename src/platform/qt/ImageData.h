/*
 * Keeps an image's pixels as a single Bitmap in memory; its size and both bitmap accessors all
 * answer from that one bitmap.
 */
#pragma once

#include "platform/Bitmap.h"

namespace montrelle {

// What an Image holds: pixels in memory.
class ImageData {
public:
    explicit ImageData(Bitmap bitmap)
        : m_bitmap(std::move(bitmap))
    {
    }

    Size pixelSize() const { return m_bitmap.pixelSize(); }
    // Both arguments are ignored: the stored bitmap is returned at full size for any drawing size.
    Bitmap bitmapForDrawing(double, double) const { return m_bitmap; }
    Bitmap fullBitmap() const { return m_bitmap; }

private:
    Bitmap m_bitmap;
};

}
