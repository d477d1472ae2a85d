#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "http/HttpDataCompressor.h"
#include "http/HttpDataDecompressor.h"

using namespace montrelle;

namespace {

constexpr uint64_t kBound = 1 << 20;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}

// The first byte picks the piece sizes; the rest is the compressed input.
// Inflating it in pieces must agree with inflating it whole, and whatever it
// is, it must come back unchanged through our own compressor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned pieceSeed = data[0];
    const std::span<const uint8_t> input(data + 1, size - 1);

    auto whole = HttpDataDecompressor::uncompressData(input, kBound);

    auto decompressor = HttpDataDecompressor::decompressor();
    decompressor->setMaximumOutputLength(kBound);
    std::vector<uint8_t> streamed;
    bool failed = false;
    size_t at = 0;
    unsigned step = pieceSeed;
    while (at < input.size()) {
        step = step * 1103515245u + 12345u;
        size_t piece = std::min<size_t>(input.size() - at, 1 + (step >> 16) % 97);
        auto output = decompressor->uncompressBytes(input.data() + at, piece);
        if (output.isError()) {
            failed = true;
            break;
        }
        streamed.insert(streamed.end(), output->begin(), output->end());
        at += piece;
    }
    failed = failed || !decompressor->streamComplete();
    check(whole.isError() == failed);
    if (!failed)
        check(*whole == streamed);
    check(streamed.size() <= kBound);

    auto packed = HttpDataCompressor::compressData(input);
    check(!packed.isError());
    auto unpacked = HttpDataDecompressor::uncompressData(*packed);
    check(!unpacked.isError());
    check(std::vector<uint8_t>(input.begin(), input.end()) == *unpacked);
    return 0;
}
