#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegFile.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

// Reading and writing image files. JPEG goes through libjpeg-turbo so that
// sizes, thumbnails and reduced decodes never touch more of the file than
// they need; other formats go through Qt's readers. Everything read stands
// upright: EXIF orientation is applied. A damaged, unreadable or absurdly
// large file gives an Error.
class ImageFile {
public:
    static constexpr const char* kErrorDomain = "ImageFile";
    // Every format but JPEG (which shrinks in its DCT while it reads) is
    // decoded whole before it is shrunk to the size drawn: past this many
    // pixels of four bytes (fewer pixels when the decode takes more bytes
    // each, as a 16-bit PNG's eight) such a picture is refused from its
    // header, since a few bytes of GIF or PNG can declare gigabytes of them.
    // Decodes of that kind take their turns for memory with every other
    // (DecodeMemory).
    static constexpr int64_t kMaxWholeDecodePixels = 100'000'000;
    // Such a picture's file is read into memory whole before Qt reads it:
    // a file larger than that decode, its pixels stored as they are, is
    // refused before it is read.
    static constexpr size_t kMaxFileBytes = size_t(kMaxWholeDecodePixels) * 4;

    struct Info {
        // Upright, in pixels.
        Size pixelSize;
        int orientation = 1;
        bool isJpeg = false;
    };

    // The file name extensions of the formats read, lower case, without
    // the dot: what a folder of photos may hold that a page can show.
    static const std::vector<std::string>& readableExtensions();

    // From the header alone; the pixels are not decoded.
    static ErrorOr<Info> readInfo(const std::string& path);

    // The whole image at full size.
    static ErrorOr<Bitmap> load(const std::string& path);

    // At most maxPixelSize pixels a side: the file's own EXIF thumbnail when
    // it has one, else a reduced decode, shrunk to fit.
    static ErrorOr<Bitmap> loadThumbnail(const std::string& path, int maxPixelSize);

    // Decoded at the smallest size the format offers that still covers
    // minWidth × minHeight (upright), never larger than the full image.
    static ErrorOr<Bitmap> loadForSize(const std::string& path, double minWidth, double minHeight);

    // Scaled down to cover width × height (upright) keeping its
    // proportions, one side meeting its mark: for drawing at that size
    // pixel for pixel. A JPEG is shrunk while it is read, from the
    // smallest size its DCT offers that covers the mark.
    static ErrorOr<Bitmap> loadAtSize(const std::string& path, double width, double height);

    // For drawing at width × height (upright), resampled as it is laid
    // down: as loadAtSize, but a JPEG whose DCT size that covers it is
    // less than a quarter larger a side is kept at that size. Drawn through
    // a smooth transform, it shows as the picture shrunk first does, and
    // that shrink costs a third as much as the decode.
    static ErrorOr<Bitmap> loadNearSize(const std::string& path, double width, double height);
    // The same pixels as loadNearSize, a JPEG's rows read as they are asked
    // for (JpegFile::RowDecode); any other picture is read whole at once.
    static ErrorOr<std::unique_ptr<JpegFile::RowDecode>> openNearSize(const std::string& path, double width, double height);

    // For drawing at width × height (upright) pixel for pixel: as
    // loadAtSize, the request first taken in whole pixels, and read from
    // the file's own EXIF thumbnail when that covers it with the photo's
    // proportions (cameras embed one in every photo: a small item then
    // never touches the photo's scan at all). With a `headroom` over 1, up
    // to that many times the size each way is kept where the read gives
    // it anyway (the DCT's size that covers the request, the preview's, a
    // picture decoded whole), so that the picture still serves when the
    // photo is drawn that much larger.
    static ErrorOr<Bitmap> loadForDrawing(const std::string& path, double width, double height, double headroom = 1);
    // The size loadForDrawing() gives for that request without headroom,
    // from the header: with headroom it gives at least that.
    static Size drawnSizeFor(const Info& info, double width, double height);

    // quality in [0, 1]. Each write goes to a temporary file renamed over
    // the path once complete, so a failed write leaves the old file whole.
    static ErrorOr<void> writeJPEG(const Bitmap& bitmap, const std::string& path, double quality);
    // A JPEG of width × height written a band of rows at a time, top to
    // bottom, so that the whole image is never held: band(top) hands back
    // the rows from top on, a multiple of JpegFile::StripWriter::kRowsPerStrip
    // of them but for the last band, and may reuse their memory once
    // asked for the next. Each row is handed to finishRow, when given,
    // just before it is encoded (see JpegFile::EncodeOptions). The same
    // file rule as writeJPEG.
    static ErrorOr<void> writeJPEGInBands(const std::string& path, int width, int height, double quality,
        const std::function<ErrorOr<Bitmap>(int top)>& band,
        const std::function<void(uint32_t* row, int width)>& finishRow = {});
    static ErrorOr<void> writePNG(const Bitmap& bitmap, const std::string& path);
    static ErrorOr<void> writeTIFF(const Bitmap& bitmap, const std::string& path);

private:
    // `exactly`: shrunk to the size asked, but for a JPEG whose DCT size
    // exceeds it by no more than `slack` a side.
    static ErrorOr<Bitmap> loadCovering(const std::string& path, double minWidth, double minHeight, bool exactly,
        bool fromThumbnail = false, double slack = 1, double headroom = 1);
};

}
