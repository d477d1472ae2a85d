#include "output/PageWriter.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "output/ImageFileWriter.h"
#include "output/PageRenderer.h"
#include "platform/core/HeapMemory.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"

namespace montrelle {

namespace {

// Past this many pixels a page written as JPEG is drawn and encoded a band
// at a time, in two bands at least: a whole page of twelve thousand pixels
// a side would hold half a gigabyte, and even a page of a few thousand a
// side held all its photos at once, their memory and the page's fresh
// pages costing more than drawing the items across a band's edge twice.
// Below it the page is drawn whole, which draws each item once.
constexpr int64_t kPixelsForBands = 24'000'000;
// At most about this many pixels a band.
constexpr int64_t kPixelsABand = 32'000'000;

ErrorOr<void> writeInBands(AssetCollectionView& canvas, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    auto bands = MONTRELLE_TRY(PageBands::prepare(canvas, outputSize, progress, undrawn));
    constexpr int kJoint = JpegFile::StripWriter::kRowsPerStrip;
    int64_t pixels = int64_t(bands->width()) * bands->height();
    int64_t count = std::max<int64_t>(2, (pixels + kPixelsABand - 1) / kPixelsABand);
    int rows = int((bands->height() + count - 1) / count + kJoint - 1) / kJoint * kJoint;
    Backdrop backdrop;
    return ImageFile::writeJPEGInBands(
        path, bands->width(), bands->height(), std::clamp(double(format.nQuality), 0.0, 1.0),
        [&](int top) { return bands->draw(top, std::min(rows, bands->height() - top)); },
        [&backdrop](uint32_t* row, int width) { backdrop.layRow(row, width); });
}

}

ErrorOr<void> writePage(AssetCollectionView& canvas, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    ErrorOr<void> written = {};
    if (format.nFormat == 0 && outputSize.width * outputSize.height >= double(kPixelsForBands)) {
        written = writeInBands(canvas, outputSize, path, format, progress, undrawn);
    } else {
        auto page = MONTRELLE_TRY(creatDestImage(canvas, outputSize, progress, undrawn));
        written = saveImage3(std::move(page), path, format);
    }
    HeapMemory::giveBackFreed();
    return written;
}

}
