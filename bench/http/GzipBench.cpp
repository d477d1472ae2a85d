/*
 * Times gzip inflation and compression of one generated text-like body, through the project's
 * decompressor and compressor and beside bare zlib loops doing the same work. original() builds
 * the body once and compressed() deflates it once through HttpDataCompressor, both kept in
 * function statics, so the timed loops measure only the coding. Each pair reports throughput in
 * uncompressed bytes, so its ours and peer rows compare directly.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "http/HttpDataCompressor.h"
#include "http/HttpDataDecompressor.h"

using namespace montrelle;

// A response body as the client meets it: 8 MB of text-like data, inflated
// in the 16 KiB pieces a socket hands over. The peer is a bare zlib loop
// over the same pieces into one reused buffer.
namespace {

constexpr size_t kPiece = 16384;

const std::vector<uint8_t>& original()
{
    // Built on the first call and kept for the process. The loop stops at the first row that
    // reaches 8 MiB (8,388,608 bytes), so the body ends a little past that.
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes;
        uint32_t state = 1;
        while (bytes.size() < (8u << 20)) {
            // A fixed-seed linear congruential step, so every run generates the same bytes while
            // the rows still differ from one another.
            state = state * 1103515245u + 12345u;
            std::string line = "<tr><td>row " + std::to_string(bytes.size() % 9973) + "</td><td>" + std::to_string(state >> 8) + "</td></tr>\n";
            bytes.insert(bytes.end(), line.begin(), line.end());
        }
        return bytes;
    }();
    return data;
}

const std::vector<uint8_t>& compressed()
{
    static const std::vector<uint8_t> data = *HttpDataCompressor::compressData(original());
    return data;
}

void inflateInPieces(benchmark::State& state)
{
    const auto& input = compressed();
    for (auto _ : state) {
        // A fresh decompressor each iteration, so every pass starts at the stream's header as a
        // new response would.
        auto decompressor = HttpDataDecompressor::decompressor();
        size_t total = 0;
        for (size_t at = 0; at < input.size(); at += kPiece) {
            // The last piece is the remainder: with 100,000 compressed bytes it starts at 98,304
            // and is 1,696 bytes long.
            auto output = decompressor->uncompressBytes(input.data() + at, std::min(kPiece, input.size() - at));
            total += output->size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * original().size()));
}

void inflateInPiecesBareZlib(benchmark::State& state)
{
    state.SetLabel("bare zlib loop");
    const auto& input = compressed();
    std::vector<uint8_t> buffer(1 << 16);
    for (auto _ : state) {
        z_stream stream {};
        // Adding 32 to the window bits makes zlib detect a gzip or zlib header by itself.
        inflateInit2(&stream, 15 + 32);
        size_t total = 0;
        for (size_t at = 0; at < input.size(); at += kPiece) {
            stream.next_in = const_cast<Bytef*>(input.data() + at);
            stream.avail_in = uInt(std::min(kPiece, input.size() - at));
            do {
                stream.next_out = buffer.data();
                stream.avail_out = uInt(buffer.size());
                inflate(&stream, Z_NO_FLUSH);
                total += buffer.size() - stream.avail_out;
            } while (stream.avail_out == 0);
        }
        inflateEnd(&stream);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * original().size()));
}

void compressWhole(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpDataCompressor::compressData(original())->size());
    state.SetBytesProcessed(int64_t(state.iterations() * original().size()));
}

void compressWholeBareZlib(benchmark::State& state)
{
    state.SetLabel("bare zlib");
    const auto& input = original();
    // The bound plus slack for the gzip header and trailer lets a single Z_FINISH call finish the
    // stream.
    std::vector<uint8_t> output(compressBound(uLong(input.size())) + 32);
    for (auto _ : state) {
        z_stream stream {};
        // Adding 16 to the window bits writes a gzip wrapper rather than a zlib one.
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = uInt(input.size());
        stream.next_out = output.data();
        stream.avail_out = uInt(output.size());
        deflate(&stream, Z_FINISH);
        benchmark::DoNotOptimize(stream.total_out);
        deflateEnd(&stream);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * original().size()));
}

}

// Pairs for the table of `make bench` (bench/README.md).
BENCHMARK(inflateInPieces)->Name("gzip/inflate 8 MB in 16 KiB pieces/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(inflateInPiecesBareZlib)->Name("gzip/inflate 8 MB in 16 KiB pieces/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(compressWhole)->Name("gzip/compress 8 MB whole/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(compressWholeBareZlib)->Name("gzip/compress 8 MB whole/peer")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
