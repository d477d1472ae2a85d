// Hostile JPEG bytes through the eighth-size decode of thumbnails, on its
// own and as the thumbnail decode reaches it: a file it does not read goes
// to libjpeg, errors are fine, crashes and leaks are not.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/graphics/JpegEighth.h"
#include "platform/graphics/JpegFile.h"

using namespace montrelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JpegFile::Options options;
    options.fast = true;
    options.minWidth = 1;
    options.minHeight = 1;
    options.fitWidth = 24;
    options.fitHeight = 24;
    bool small = false;
    options.continueAfterHeader = [&](const JpegFile::Header& header) {
        // Headers claiming millions of pixels would make every run slow.
        small = int64_t(header.width) * header.height <= 16'000'000;
        return small;
    };
    (void)JpegFile::decodeMemory(data, size, options);
    if (small) {
        uint64_t sum = 0;
        (void)JpegEighth::decode(std::span<const uint8_t>(data, size), [&](int y, const uint32_t* row) { sum += uint64_t(y) + row[0]; });
    }
    return 0;
}
