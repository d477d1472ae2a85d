#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/core/Error.h"

namespace montrelle {

// Inflates data that carries a gzip or a zlib header (told apart by zlib),
// fed one buffer at a time through one stream, or over a whole buffer or
// file at once. Concatenated gzip members inflate one after the other, as
// gzip itself reads them; bytes after the last member are ignored.
class HttpDataDecompressor {
public:
    HttpDataDecompressor() = default;
    ~HttpDataDecompressor();
    HttpDataDecompressor(const HttpDataDecompressor&) = delete;
    HttpDataDecompressor& operator=(const HttpDataDecompressor&) = delete;

    static constexpr uint64_t kNoLimit = 0;

    static std::unique_ptr<HttpDataDecompressor> decompressor();

    bool streamReady() const { return m_streamReady; }
    ErrorOr<void> setupStream();
    ErrorOr<void> closeStream();

    ErrorOr<std::vector<uint8_t>> uncompressBytes(const void* bytes, uint64_t length);
    // The same into the caller's buffer, emptied first: its room is used
    // again from call to call.
    ErrorOr<void> uncompressBytesInto(const void* bytes, uint64_t length, std::vector<uint8_t>& output);

    // False while a compressed stream has begun and not reached its end:
    // input that stops there was cut short.
    bool streamComplete() const;

    // The most bytes the stream may inflate to in all; past it every call
    // fails, so a small hostile body cannot fill memory or disk.
    void setMaximumOutputLength(uint64_t length) { m_maximumOutputLength = length; }
    uint64_t maximumOutputLength() const { return m_maximumOutputLength; }

    static Error inflateErrorWithCode(int code);
    static ErrorOr<void> uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
        uint64_t maximumOutputLength = kNoLimit);
    // Empty data gives empty output; data cut short is an error.
    static ErrorOr<std::vector<uint8_t>> uncompressData(std::span<const uint8_t> data,
        uint64_t maximumOutputLength = kNoLimit);

private:
    enum class State { AwaitingStream,
        InStream,
        BetweenMembers,
        Ended };

    ErrorOr<uint64_t> inflateInput(const uint8_t* input, uint64_t length, std::vector<uint8_t>& output);
    Error outputLimitError() const;

    bool m_streamReady = false;
    State m_state = State::AwaitingStream;
    bool m_gzipWrapped = false;
    uint8_t m_magic[2] {};
    unsigned m_magicLength = 0;
    uint64_t m_outputLength = 0;
    uint64_t m_maximumOutputLength = kNoLimit;
    z_stream m_zStream {};
};

}
