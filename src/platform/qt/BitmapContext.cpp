/*
 * An offscreen drawing context whose pixels live in a QImage that GraphicsContextImpl::forBitmap
 * creates and owns. bitmap copies those pixels out, so drawing can go on afterwards; takeBitmap
 * hands the image itself over and ends the context's painter. After takeBitmap, bitmap and pixelAt
 * return empty values and isValid is false.
 */
#include "platform/graphics/BitmapContext.h"

#include "platform/qt/BitmapData.h"
#include "platform/qt/GraphicsContextImpl.h"

namespace montrelle {

BitmapContext::BitmapContext(int pixelsWide, int pixelsHigh)
    : GraphicsContext(GraphicsContextImpl::forBitmap(pixelsWide, pixelsHigh))
{
}

BitmapContext::~BitmapContext() = default;

int BitmapContext::pixelsWide() const { return const_cast<BitmapContext*>(this)->impl().deviceRect.width(); }
int BitmapContext::pixelsHigh() const { return const_cast<BitmapContext*>(this)->impl().deviceRect.height(); }
bool BitmapContext::isValid() const { return const_cast<BitmapContext*>(this)->impl().ownedSurface != nullptr; }

Bitmap BitmapContext::bitmap()
{
    auto& d = impl();
    if (!d.ownedSurface)
        return {};
    // QImage copies the pixels of an image being painted on, so the bitmap
    // handed out stays as it is while drawing goes on.
    return Bitmap(std::make_shared<BitmapData>(QImage(*d.ownedSurface)));
}

Bitmap BitmapContext::takeBitmap()
{
    auto& d = impl();
    if (!d.ownedSurface)
        return {};
    // Open layers are closed first so that their contents are composited into the surface before
    // the painter ends.
    while (!d.layers.empty())
        endTransparencyLayer();
    d.ownedPainter->end();
    d.ownedPainter.reset();
    // With basePainter null, later drawing calls on this context return early instead of using the
    // ended painter.
    d.basePainter = nullptr;
    Bitmap pixels(std::make_shared<BitmapData>(std::move(*d.ownedSurface)));
    d.ownedSurface.reset();
    return pixels;
}

Image BitmapContext::makeImage() { return Image::fromBitmap(bitmap()); }

PixelARGB BitmapContext::pixelAt(int x, int y)
{
    auto& d = impl();
    if (!d.ownedSurface || x < 0 || y < 0 || x >= pixelsWide() || y >= pixelsHigh())
        return {};
    const QImage& surface = *d.ownedSurface;
    // Rows are stored top first while y counts up from the bottom, so y=0 reads the last row: with
    // a height of 10, y=2 reads scanline 7.
    uint32_t value = reinterpret_cast<const uint32_t*>(surface.constScanLine(pixelsHigh() - 1 - y))[x];
    // The premultiplied ARGB32 word is split from the high byte down into alpha, red, green and
    // blue.
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

}
