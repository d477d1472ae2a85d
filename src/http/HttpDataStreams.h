#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/core/Error.h"

// What the compressor and the decompressor share: their errors, the way
// they feed zlib, and running a file through either.

namespace montrelle {

// One piece of a file run through a compression stream: the bytes read and
// whether they are the last; answers the bytes to write.
using HttpDataPieceTransform = std::function<ErrorOr<std::vector<uint8_t>>(const uint8_t* bytes, uint64_t length, bool last)>;

// Runs a file through a compression stream in 256 KiB pieces into a new
// destination file. `operation` ("Compression" or "Decompression") starts
// every error message. With a `slice`, each piece goes to the transform in
// slices that long, each slice's output written before the next: inflation
// then holds at most one slice's output, whatever the file.
ErrorOr<void> transformHttpDataFile(const std::string& sourcePath, const std::string& destinationPath,
    const char* operation, const HttpDataPieceTransform& transform, uint64_t slice = 0);

// The code-11 error of the HTTP client's domain with the given message.
Error httpCompressionError(std::string message, std::shared_ptr<const Error> underlying = nullptr);

// The code-11 error for a zlib status, its code printed as a signed short.
Error zlibStatusError(const char* operation, int status);

// zlib counts in 32 bits: once the stream has used up its input, hands it the
// next slice of a longer one. `given` counts what was handed over so far.
void feedNextSlice(z_stream& stream, const uint8_t* input, uint64_t length, uint64_t& given);

// Points the stream's output past the `produced` bytes of `output`, growing
// it when full by `growth` (less when `limit` is nearer), and gives at most
// `limit` bytes of room; answers the room given.
uint64_t offerRoom(z_stream& stream, std::vector<uint8_t>& output, uint64_t produced, uint64_t growth, uint64_t limit);

}
