#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class ImageData;

// An image as the platform knows it: a shared, immutable handle on pixels
// in memory or in a file. Copies are cheap and share everything; a
// default-made image is none. A file-backed image reads only its header
// when made and decodes when drawn, at the size drawn, keeping the last
// few decoded sizes; safe to use from several threads.
class Image {
public:
    Image() = default;

    // Keeps the bitmap's pixels as they are, no copy and no scaling; none
    // from none.
    static Image fromBitmap(const Bitmap& bitmap);

    // Reads the header only: the size and orientation. Images of the same
    // file, unchanged since, share their decodes: a page of many items
    // showing one photo decodes it once for each size drawn.
    static ErrorOr<Image> fromFile(const std::string& path);
    // fromFile on the decode threads, so that no photo file is read on the
    // main thread: `check` then runs there too on what was read (to decode
    // a first size, say, and refuse a file whose pixels do not read), and
    // `arrived` gets its answer on the main thread. Answers arrive in no
    // set order; whoever waits for one must still be there to take it.
    using Check = std::function<ErrorOr<Image>(ErrorOr<Image>)>;
    static void fromFileInBackground(std::string path, Check check, std::function<void(ErrorOr<Image>)> arrived);

    bool isNull() const { return m_data == nullptr; }
    // The same picture: handles that share one image, or none on both sides.
    bool operator==(const Image& other) const { return m_data == other.m_data; }
    explicit operator bool() const { return !isNull(); }

    // One point for each pixel; upright for photos turned by EXIF.
    Size size() const;
    Size pixelSize() const;
    // Empty for images made in memory.
    const std::string& path() const;

    // The pixels to draw at pixelsWide × pixelsHigh on the surface: at least
    // that many where the source has them. None when the file has become
    // unreadable (the reason goes to the log).
    Bitmap bitmapForDrawing(double pixelsWide, double pixelsHigh) const;

    // The whole image at full size; none when it cannot be read.
    Bitmap bitmap() const;

    // Without decoding: the smallest decode held that covers drawing at
    // that size (a larger one scales down well), else none.
    Bitmap coveringCachedBitmap(double pixelsWide, double pixelsHigh) const;
    // Without decoding: the largest decode held, else none.
    Bitmap largestCachedBitmap() const;
    // Decodes for drawing at that size on a background thread, unless the
    // decode is held or already on its way (or the file is known to be
    // unreadable); `arrived` then runs on the main thread once it is held
    // or has failed. Images in memory need no decode: nothing runs. The
    // decode keeps up to kScreenHeadroom times the size each way where
    // the read gives it anyway (see ImageFile::loadForDrawing).
    void decodeInBackground(double pixelsWide, double pixelsHigh, std::function<void()> arrived) const;

    // True once the file has failed to decode, until it changes: a broken
    // file is decoded (and its reason logged) once, not at every paint.
    bool isUnreadable() const;

    // How many decoded sizes a file-backed image keeps at most, and the
    // largest it keeps: bigger decodes (export, print) are made for each
    // use, so that fifty photos drawn once at full size don't stay in
    // memory at 48 MB each.
    static constexpr size_t kCachedSizes = 3;
    static constexpr int64_t kMaxCachedPixels = 2048 * 2048;
    // A window maximised from the size it opens at, or a page zoomed two
    // steps, draws its photos up to twice as large each way: decoded with
    // that room they are still drawn sharp from what they hold, where a
    // thousand camera photos read again cost as much as the first open.
    // Within the cap above: the room shrinks to keep a decode held.
    static constexpr double kScreenHeadroom = 2;
    // Background work asked of the decode threads (decodes, files read)
    // and not yet done, process-wide.
    static size_t backgroundDecodesUnderWay();
    // The pixel sizes held decoded now, most recently used first.
    std::vector<Size> cachedSizes() const;

private:
    explicit Image(std::shared_ptr<ImageData> data);
    std::shared_ptr<ImageData> m_data;
};

}
