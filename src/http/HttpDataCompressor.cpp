#include "http/HttpDataCompressor.h"

#include <algorithm>

#include "http/HttpDataStreams.h"

namespace montrelle {

namespace {

// Room zlib gets at least on each pass: half the input, the usual step, is
// nothing for a one-byte piece, and the gzip header and trailer alone take
// 18 bytes.
constexpr uint64_t kMinimumDeflatedGrowth = 1024;

}

HttpDataCompressor::~HttpDataCompressor()
{
    (void)closeStream();
}

std::unique_ptr<HttpDataCompressor> HttpDataCompressor::compressor()
{
    auto compressor = std::make_unique<HttpDataCompressor>();
    (void)compressor->setupStream();
    return compressor;
}

ErrorOr<void> HttpDataCompressor::setupStream()
{
    if (m_streamReady)
        return {};
    m_zStream = z_stream {};
    // 15 + 16: a 32 KiB window with the gzip wrapper.
    int status = deflateInit2(&m_zStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK)
        return deflateErrorWithCode(status);
    m_streamReady = true;
    m_finished = false;
    return {};
}

ErrorOr<void> HttpDataCompressor::closeStream()
{
    if (!m_streamReady)
        return {};
    m_streamReady = false;
    int status = deflateEnd(&m_zStream);
    if (status != Z_OK)
        return deflateErrorWithCode(status);
    return {};
}

ErrorOr<std::vector<uint8_t>> HttpDataCompressor::compressBytes(const void* bytes, uint64_t length, bool shouldFinish)
{
    if (length == 0 && !shouldFinish)
        return std::vector<uint8_t> {};
    if (!m_streamReady)
        return deflateErrorWithCode(Z_STREAM_ERROR);
    if (m_finished) {
        if (length == 0)
            return std::vector<uint8_t> {};
        return deflateErrorWithCode(Z_STREAM_ERROR);
    }

    const auto* input = static_cast<const uint8_t*>(bytes);
    const uint64_t growth = std::max(length / 2, kMinimumDeflatedGrowth);
    std::vector<uint8_t> output;
    uint64_t produced = 0;
    uint64_t given = 0;
    for (;;) {
        feedNextSlice(m_zStream, input, length, given);
        const bool lastSlice = given == length;
        uint64_t room = offerRoom(m_zStream, output, produced, growth, UINT64_MAX);
        int status = deflate(&m_zStream, lastSlice && shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        produced += room - m_zStream.avail_out;
        if (status == Z_STREAM_END) {
            m_finished = true;
            break;
        }
        // Without input or pending output zlib can make no progress; that is
        // the normal end of a piece that does not finish the stream.
        if (status == Z_BUF_ERROR && !shouldFinish && lastSlice && m_zStream.avail_in == 0)
            break;
        if (status != Z_OK) {
            m_zStream.next_in = nullptr;
            m_zStream.avail_in = 0;
            return deflateErrorWithCode(status);
        }
        if (!shouldFinish && lastSlice && m_zStream.avail_in == 0 && m_zStream.avail_out != 0)
            break;
    }
    m_zStream.next_in = nullptr;
    output.resize(produced);
    return output;
}

Error HttpDataCompressor::deflateErrorWithCode(int code)
{
    return zlibStatusError("Compression", code);
}

ErrorOr<void> HttpDataCompressor::compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath)
{
    HttpDataCompressor compressor;
    MONTRELLE_TRY(compressor.setupStream());
    // The last piece ends the stream even when it is empty: a source whose
    // length is a whole number of pieces, or nothing, still gets a trailer.
    MONTRELLE_TRY(transformHttpDataFile(sourcePath, destinationPath, "Compression",
        [&](const uint8_t* bytes, uint64_t length, bool last) { return compressor.compressBytes(bytes, length, last); }));
    return compressor.closeStream();
}

ErrorOr<std::vector<uint8_t>> HttpDataCompressor::compressData(std::span<const uint8_t> data)
{
    if (data.empty())
        return std::vector<uint8_t> {};
    auto compressor = HttpDataCompressor::compressor();
    return compressor->compressBytes(data.data(), data.size(), true);
}

}
