// Hostile JPEG bytes through the header reader, the EXIF parser, a reduced
// decode and the thumbnail decode at an eighth of the size (its own reader
// of DC terms, and libjpeg for what that reader leaves): errors are fine,
// crashes and leaks are not.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/ExifInfo.h"
#include "platform/graphics/JpegEighth.h"
#include "platform/graphics/JpegFile.h"

using namespace montrelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JpegFile::Options options;
    // A small decode keeps each run quick whatever size the header claims.
    options.minWidth = 16;
    options.minHeight = 16;
    int orientation = 1;
    bool small = false;
    int eighthWidth = 0, eighthHeight = 0;
    options.continueAfterHeader = [&](const JpegFile::Header& header) {
        eighthWidth = (header.width + 7) / 8;
        eighthHeight = (header.height + 7) / 8;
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
        small = int64_t(header.width) * header.height <= 4'000'000;
        return small;
    };
    auto result = JpegFile::decodeMemory(data, size, options);
    if (!result.isError())
        (void)ExifInfo::applyOrientation(result->bitmap, orientation);
    if (!small)
        return 0;

    // As a thumbnail: the eighth, shrunk further while it is read.
    JpegFile::Options eighth;
    eighth.fast = true;
    eighth.minWidth = 1;
    eighth.minHeight = 1;
    eighth.fitWidth = 24;
    eighth.fitHeight = 24;
    (void)JpegFile::decodeMemory(data, size, eighth);
    uint64_t sum = 0;
    (void)JpegEighth::decode(std::span<const uint8_t>(data, size), eighthWidth, eighthHeight, [&](int y, const uint32_t* row) { sum += uint64_t(y) + row[0]; });
    return 0;
}
