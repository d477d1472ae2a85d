#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/core/Error.h"

namespace montrelle {

// Deflates into the gzip format: fed one buffer at a time through one zlib
// stream, or over a whole buffer or file at once.
class HttpDataCompressor {
public:
    HttpDataCompressor() = default;
    ~HttpDataCompressor();
    HttpDataCompressor(const HttpDataCompressor&) = delete;
    HttpDataCompressor& operator=(const HttpDataCompressor&) = delete;

    // A compressor whose stream is set up; a set-up failure shows as
    // streamReady() false.
    static std::unique_ptr<HttpDataCompressor> compressor();

    bool streamReady() const { return m_streamReady; }
    ErrorOr<void> setupStream();
    ErrorOr<void> closeStream();

    // The compressed bytes this piece produces (often none until the stream
    // ends). shouldFinish ends the gzip stream, trailer included; an empty
    // last piece ends it too.
    ErrorOr<std::vector<uint8_t>> compressBytes(const void* bytes, uint64_t length, bool shouldFinish);

    static Error deflateErrorWithCode(int code);
    static ErrorOr<void> compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath);
    // The complete gzip form of the data; empty data gives empty output.
    static ErrorOr<std::vector<uint8_t>> compressData(std::span<const uint8_t> data);

private:
    bool m_streamReady = false;
    bool m_finished = false;
    z_stream m_zStream {};
};

}
