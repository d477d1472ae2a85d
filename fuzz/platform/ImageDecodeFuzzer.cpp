// Hostile JPEG bytes through the header reader, the EXIF parser and a
// reduced decode: errors are fine, crashes and leaks are not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/ExifInfo.h"
#include "platform/graphics/JpegFile.h"

using namespace montrelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JpegFile::Options options;
    // A small decode keeps each run quick whatever size the header claims.
    options.minWidth = 16;
    options.minHeight = 16;
    int orientation = 1;
    options.continueAfterHeader = [&](const JpegFile::Header& header) {
        ExifInfo exif = ExifInfo::parse(header.exif);
        orientation = exif.orientation;
        if (!exif.thumbnail.empty()) {
            JpegFile::Options thumbnail;
            thumbnail.minWidth = 8;
            thumbnail.minHeight = 8;
            thumbnail.fast = true;
            (void)JpegFile::decodeMemory(exif.thumbnail.data(), exif.thumbnail.size(), thumbnail);
        }
        // Headers claiming millions of pixels would make every run slow.
        return int64_t(header.width) * header.height <= 4'000'000;
    };
    auto result = JpegFile::decodeMemory(data, size, options);
    if (!result.isError())
        (void)ExifInfo::applyOrientation(result->bitmap, orientation);
    return 0;
}
