#pragma once

#include <memory>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"

namespace montrelle {

class ImageData;

// An image as the platform knows it: a shared, immutable handle on pixels.
// Copies are cheap and share the pixels; a default-made image is none.
class Image {
public:
    Image() = default;

    // Keeps the bitmap's pixels as they are, no copy and no scaling; none
    // from none.
    static Image fromBitmap(const Bitmap& bitmap);

    bool isNull() const { return m_data == nullptr; }
    explicit operator bool() const { return !isNull(); }

    // One point for each pixel.
    Size size() const;
    Size pixelSize() const;

    // The pixels to draw at pixelsWide × pixelsHigh on the surface: at least
    // that many where the source has them.
    Bitmap bitmapForDrawing(double pixelsWide, double pixelsHigh) const;

    // The whole image at full size; none when it cannot be read.
    Bitmap bitmap() const;

    const std::shared_ptr<ImageData>& data() const { return m_data; }

private:
    explicit Image(std::shared_ptr<ImageData> data);
    std::shared_ptr<ImageData> m_data;
};

}
