#include "output/ImageFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "canvas/AssetCollectionView.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Thread.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

const char* requiredExtension(int nFormat)
{
    switch (nFormat) {
    case 0:
        return "jpg";
    case 1:
        return "tiff";
    default:
        return "png";
    }
}

std::optional<int> formatOfExtension(const std::string& extension)
{
    std::string lower = asciiLowercase(extension);
    if (lower == ".jpg" || lower == ".jpeg")
        return 0;
    if (lower == ".tif" || lower == ".tiff")
        return 1;
    if (lower == ".png")
        return 2;
    return std::nullopt;
}

Backdrop::Backdrop()
{
    Color backdrop = AssetCollectionView::backdropColor();
    auto channel = [](double value) { return uint32_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    m_under[0] = channel(backdrop.red());
    m_under[1] = channel(backdrop.green());
    m_under[2] = channel(backdrop.blue());
}

void Backdrop::layRow(uint32_t* row, int width) const
{
    // A page is mostly runs of one colour (its fill, the backdrop where
    // nothing was drawn): the last sum is taken again for a pixel like the
    // last one. Nothing drawn at all lays the backdrop itself.
    uint32_t lastIn = 0, lastOut = 0xFF000000u | m_under[0] << 16 | m_under[1] << 8 | m_under[2];
    // One pixel's sum; opaque pixels stay as they are.
    auto lay = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            uint32_t pixel = row[x];
            if (pixel == lastIn) {
                row[x] = lastOut;
                continue;
            }
            uint32_t clear = 255 - (pixel >> 24);
            if (clear == 0)
                continue;
            // Premultiplied: the backdrop shows through by what alpha leaves.
            uint32_t out = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                int shift = 16 - 8 * c;
                uint32_t mine = (pixel >> shift) & 0xFF;
                out |= std::min<uint32_t>(255, mine + (m_under[c] * clear + 127) / 255) << shift;
            }
            row[x] = out;
            lastIn = pixel;
            lastOut = out;
        }
    };
    // Most of a page is opaque, where nothing needs laying: a run of pixels
    // is looked at whole, in a loop the compiler makes vector instructions
    // of, before any pixel's own sum.
    constexpr int kRun = 16;
    int x = 0;
    for (; x + kRun <= width; x += kRun) {
        uint32_t alpha = 0xFF000000u;
        for (int k = 0; k < kRun; ++k)
            alpha &= row[x + k];
        if (alpha != 0xFF000000u)
            lay(x, x + kRun);
    }
    lay(x, width);
}

void layOnBackdrop(Bitmap& image)
{
    if (image.isNull())
        return;
    Backdrop backdrop;
    const int width = image.width();
    // Made the bitmap's own once, here: each row asked for on the threads
    // would check that again, each touching the image's shared record.
    uint8_t* bits = image.mutableBits();
    const size_t rowBytes = size_t(image.bytesPerRow());
    // The rows in parts, one a core: a page's tens of millions of pixels
    // took a core for a tenth of a second while the others waited. Each
    // pixel's sum depends on that pixel alone, so the parts give the bytes
    // one pass gives.
    Thread::inParts(size_t(image.height()), Thread::usableCores(), 64, [&](size_t top, size_t bottom) {
        for (size_t y = top; y < bottom; ++y)
            backdrop.layRow(reinterpret_cast<uint32_t*>(bits + y * rowBytes), width);
    });
}

ErrorOr<void> saveImage3(Bitmap image, const std::string& path, const OutputFormat& format)
{
    switch (format.nFormat) {
    case 0:
        layOnBackdrop(image);
        return ImageFile::writeJPEG(image, path, std::clamp(double(format.nQuality), 0.0, 1.0));
    case 1:
        return ImageFile::writeTIFF(image, path);
    default:
        return ImageFile::writePNG(image, path);
    }
}

}
