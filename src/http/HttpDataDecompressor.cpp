#include "http/HttpDataDecompressor.h"

#include <algorithm>

#include "http/HttpDataStreams.h"

namespace montrelle {

namespace {

// Room zlib gets at least on each pass: half the input, the usual step, is
// nothing for a one-byte piece.
constexpr uint64_t kMinimumInflatedGrowth = 4096;

constexpr uint8_t kGzipMagic[2] = { 0x1f, 0x8b };

// Deflate makes at most about 1,032 bytes of one: 16 KiB of input holds a
// slice's output near 17 MB, where a whole 256 KiB piece could make 270 MB.
constexpr uint64_t kFileSlice = 16 * 1024;

}

HttpDataDecompressor::~HttpDataDecompressor()
{
    (void)closeStream();
}

std::unique_ptr<HttpDataDecompressor> HttpDataDecompressor::decompressor()
{
    auto decompressor = std::make_unique<HttpDataDecompressor>();
    (void)decompressor->setupStream();
    return decompressor;
}

ErrorOr<void> HttpDataDecompressor::setupStream()
{
    if (m_streamReady)
        return {};
    m_zStream = z_stream {};
    // 15 + 32: a 32 KiB window, gzip or zlib header detected by zlib.
    int status = inflateInit2(&m_zStream, 15 + 32);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    m_streamReady = true;
    m_state = State::AwaitingStream;
    m_magicLength = 0;
    m_outputLength = 0;
    return {};
}

ErrorOr<void> HttpDataDecompressor::closeStream()
{
    if (!m_streamReady)
        return {};
    m_streamReady = false;
    int status = inflateEnd(&m_zStream);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    return {};
}

bool HttpDataDecompressor::streamComplete() const
{
    return m_state != State::InStream;
}

ErrorOr<std::vector<uint8_t>> HttpDataDecompressor::uncompressBytes(const void* bytes, uint64_t length)
{
    std::vector<uint8_t> output;
    MONTRELLE_TRY(uncompressBytesInto(bytes, length, output));
    return output;
}

ErrorOr<void> HttpDataDecompressor::uncompressBytesInto(const void* bytes, uint64_t length, std::vector<uint8_t>& output)
{
    output.clear();
    if (length == 0)
        return {};
    if (!m_streamReady)
        return inflateErrorWithCode(Z_STREAM_ERROR);

    const auto* input = static_cast<const uint8_t*>(bytes);
    while (length > 0 && m_state != State::Ended) {
        if (m_state == State::AwaitingStream) {
            m_gzipWrapped = input[0] == kGzipMagic[0];
            m_state = State::InStream;
        }
        if (m_state == State::BetweenMembers) {
            // Another gzip member may follow; anything else after a member is
            // trailing garbage, ignored as gzip ignores it. The two magic
            // bytes may arrive in different pieces.
            while (m_magicLength < 2 && length > 0) {
                m_magic[m_magicLength] = *input++;
                --length;
                if (m_magic[m_magicLength] != kGzipMagic[m_magicLength]) {
                    m_state = State::Ended;
                    break;
                }
                ++m_magicLength;
            }
            if (m_magicLength < 2)
                continue;
            m_magicLength = 0;
            inflateReset(&m_zStream);
            m_state = State::InStream;
            MONTRELLE_TRY(inflateInput(kGzipMagic, 2, output));
            continue;
        }
        auto consumed = MONTRELLE_TRY(inflateInput(input, length, output));
        input += consumed;
        length -= consumed;
    }
    return {};
}

ErrorOr<uint64_t> HttpDataDecompressor::inflateInput(const uint8_t* input, uint64_t length, std::vector<uint8_t>& output)
{
    const uint64_t growth = std::max(length / 2, kMinimumInflatedGrowth);
    // One byte past the bound is enough to tell that it is passed; neither
    // the buffer nor its growth needs to be larger than that.
    auto remainingLimit = [&]() -> uint64_t {
        if (m_maximumOutputLength == kNoLimit)
            return UINT64_MAX;
        return m_outputLength > m_maximumOutputLength ? 0 : m_maximumOutputLength - m_outputLength + 1;
    };
    if (output.empty())
        output.reserve(std::min(length + growth, remainingLimit()));
    uint64_t produced = output.size();
    uint64_t given = 0;
    auto detachInput = [&] {
        uint64_t consumed = given - m_zStream.avail_in;
        m_zStream.next_in = nullptr;
        m_zStream.avail_in = 0;
        output.resize(produced);
        return consumed;
    };
    for (;;) {
        feedNextSlice(m_zStream, input, length, given);
        uint64_t room = offerRoom(m_zStream, output, produced, growth, remainingLimit());
        int status = inflate(&m_zStream, Z_NO_FLUSH);
        uint64_t made = room - m_zStream.avail_out;
        produced += made;
        m_outputLength += made;
        if (m_maximumOutputLength != kNoLimit && m_outputLength > m_maximumOutputLength) {
            // The stream stays where it is: every later piece fails the same way.
            detachInput();
            return outputLimitError();
        }
        if (status == Z_STREAM_END) {
            m_state = m_gzipWrapped ? State::BetweenMembers : State::Ended;
            return detachInput();
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            detachInput();
            return inflateErrorWithCode(status);
        }
        // Done once the input is used up and zlib had room to spare: with the
        // buffer full it may still hold output, which must not be left behind.
        if (given == length && m_zStream.avail_in == 0 && m_zStream.avail_out != 0)
            return detachInput();
    }
}

Error HttpDataDecompressor::inflateErrorWithCode(int code)
{
    return zlibStatusError("Decompression", code);
}

Error HttpDataDecompressor::outputLimitError() const
{
    return httpCompressionError("Decompression of data failed because it inflates to more than "
        + std::to_string(m_maximumOutputLength) + " bytes");
}

ErrorOr<void> HttpDataDecompressor::uncompressDataFromFile(const std::string& sourcePath,
    const std::string& destinationPath, uint64_t maximumOutputLength)
{
    HttpDataDecompressor decompressor;
    MONTRELLE_TRY(decompressor.setupStream());
    decompressor.setMaximumOutputLength(maximumOutputLength);
    MONTRELLE_TRY(transformHttpDataFile(
        sourcePath, destinationPath, "Decompression",
        [&](const uint8_t* bytes, uint64_t length, bool last) -> ErrorOr<std::vector<uint8_t>> {
            auto output = decompressor.uncompressBytes(bytes, length);
            if (!output.isError() && last && !decompressor.streamComplete())
                return inflateErrorWithCode(Z_BUF_ERROR);
            return output;
        },
        kFileSlice));
    return decompressor.closeStream();
}

ErrorOr<std::vector<uint8_t>> HttpDataDecompressor::uncompressData(std::span<const uint8_t> data, uint64_t maximumOutputLength)
{
    if (data.empty())
        return std::vector<uint8_t> {};
    auto decompressor = HttpDataDecompressor::decompressor();
    decompressor->setMaximumOutputLength(maximumOutputLength);
    auto output = decompressor->uncompressBytes(data.data(), data.size());
    if (!output.isError() && !decompressor->streamComplete())
        // Input cut short: zlib could make no more progress.
        return inflateErrorWithCode(Z_BUF_ERROR);
    return output;
}

}
