#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace montrelle {

// A graphics context drawing into a bitmap it owns, W×H pixels of
// premultiplied ARGB, transparent at first; one base unit is one pixel.
class BitmapContext final : public GraphicsContext {
public:
    BitmapContext(int pixelsWide, int pixelsHigh);
    ~BitmapContext() override;

    int pixelsWide() const;
    int pixelsHigh() const;
    // False when the size was empty or past Bitmap::maxPixels(); drawing
    // into such a context does nothing.
    bool isValid() const;

    // The pixels drawn so far, finishing pending drawing first. The copy
    // shares them until either side writes.
    Bitmap bitmap();
    // The pixels drawn, handed over without a copy: the context draws
    // nothing more.
    Bitmap takeBitmap();
    Image makeImage();

    // y counts from the bottom row, as drawing does.
    PixelARGB pixelAt(int x, int y);
};

}
