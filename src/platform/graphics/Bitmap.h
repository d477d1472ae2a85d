#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class BitmapData;

// One pixel as stored: premultiplied alpha, 8 bits a channel.
struct PixelARGB {
    uint8_t alpha = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const PixelARGB&) const = default;
};

// A block of W×H premultiplied ARGB pixels, 32 bits each in native order
// (0xAARRGGBB as a uint32_t), rows top to bottom. Copies share the pixels
// until one of them writes; a default-made bitmap is none at all.
class Bitmap {
public:
    Bitmap() = default;
    // Transparent pixels; none when the size is empty or beyond maxPixels().
    Bitmap(int width, int height);
    // Pixels left as memory has them, for a maker that sets every one.
    static Bitmap unfilled(int width, int height);
    // Transparent pixels that take memory only once written, a page at a
    // time: a decode writing its rows as they are needed holds those alone.
    static Bitmap onDemand(int width, int height);
    // Of a bitmap made onDemand: the memory of its top `rows` rows goes
    // back to the system, and they read as transparent again. Nothing for
    // any other bitmap.
    void giveBackRows(int rows);

    bool isNull() const { return m_data == nullptr; }
    int width() const;
    int height() const;
    Size pixelSize() const { return { double(width()), double(height()) }; }
    int bytesPerRow() const;

    const uint8_t* bits() const;
    // Detaches from the copies sharing these pixels first.
    uint8_t* mutableBits();
    const uint32_t* row(int y) const;
    uint32_t* mutableRow(int y);

    // y counts from the top row.
    PixelARGB pixel(int x, int y) const;

    // The bitmap scaled with smoothing to fit inside maxSide × maxSide,
    // keeping its proportions; itself when it already fits.
    Bitmap scaledToFit(int maxSide) const;

    // The largest bitmap any call makes, in pixels: past it a header is taken
    // for a decompression bomb rather than a photo.
    static constexpr int64_t maxPixels() { return 200'000'000; }
    // Why a picture of this size is refused: "30000 × 30000 pixels, more
    // than the 200 megapixels allowed" (or the limit given).
    static std::string tooManyPixelsText(int64_t width, int64_t height, int64_t limit = maxPixels());

    // While one of these lives, the memory of a large bitmap that goes is
    // kept, up to kKeptBytes, for the next large bitmap to take instead of
    // fresh memory; all of it is given back to the system when the last
    // one goes. An export makes and drops the same few sizes of bitmaps
    // over and over (each item's picture with its shadow, for every band
    // it reaches), and fresh memory costs the system's zeroing and a fault
    // a page, more on a virtual machine than drawing into it.
    class MemoryReuse {
    public:
        static constexpr size_t kKeptBytes = 256 * 1024 * 1024;
        MemoryReuse();
        ~MemoryReuse();
        MemoryReuse(const MemoryReuse&) = delete;
        MemoryReuse& operator=(const MemoryReuse&) = delete;
    };

    // For the Qt adapters only.
    const std::shared_ptr<BitmapData>& data() const { return m_data; }
    explicit Bitmap(std::shared_ptr<BitmapData> data);

private:
    std::shared_ptr<BitmapData> m_data;
};

}
