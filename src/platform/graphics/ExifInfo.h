#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace montrelle {

// What a photo's EXIF block tells the image loader: how the camera was
// held and the small preview it may carry.
struct ExifInfo {
    // 1 (upright) … 8, as the EXIF orientation tag counts; 1 when absent or
    // out of range.
    int orientation = 1;
    // The embedded JPEG thumbnail's bytes, empty when there is none.
    std::vector<uint8_t> thumbnail;

    // From an APP1 segment's bytes ("Exif\0\0" first); never fails: a
    // damaged block, or a system without libexif (said once in the log),
    // gives the defaults.
    static ExifInfo parse(const std::vector<uint8_t>& segment);

    // Orientations 5 to 8 turn the picture a quarter: its stored width is
    // the upright height.
    static bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

    // The stored pixels turned and mirrored so the picture stands upright.
    static Bitmap applyOrientation(const Bitmap& stored, int orientation);
};

}
