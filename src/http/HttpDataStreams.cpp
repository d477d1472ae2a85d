/*
 * Holds the helpers that the compressor and the decompressor share: their error values, input and
 * output windows for zlib no larger than its 32-bit counters, and streaming a whole file through a
 * transform. transformHttpDataFile reads the source in fixed pieces. It passes each piece, or each
 * slice of it, to the caller's transform, with a flag on the very last bytes. It writes whatever
 * comes back before it reads on. feedNextSlice and offerRoom keep no state of their own: the
 * caller carries `given` and `produced` from one zlib call to the next.
 */
#include "http/HttpDataStreams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http/NetworkRequestError.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/SystemError.h"

namespace montrelle {

namespace {

// A read that returns fewer than this many bytes is taken below as the end of the source.
constexpr size_t kPieceLength = 262144;

// Wraps an errno as the underlying cause of a compression error and names the path it concerns.
std::shared_ptr<const Error> systemCause(int errnum, const std::string& path)
{
    return std::make_shared<Error>(systemError(errnum, path));
}

}

Error httpCompressionError(std::string message, std::shared_ptr<const Error> underlying)
{
    return Error(NetworkRequestErrorDomain, HttpCompressionFailureError, std::move(message), std::move(underlying));
}

Error zlibStatusError(const char* operation, int status)
{
    char message[80];
    // The message is cut to fit 80 bytes, and the status is cast to short to match %hi.
    std::snprintf(message, sizeof message, "%s of data failed with code %hi", operation, static_cast<short>(status));
    return httpCompressionError(message);
}

void feedNextSlice(z_stream& stream, const uint8_t* input, uint64_t length, uint64_t& given)
{
    // Does nothing while zlib still holds unread input or once all `length` bytes have been handed
    // over, so it can be called before every zlib call.
    if (stream.avail_in != 0 || given == length)
        return;
    // Example: with length 10 and given 4, slice is 6, next_in points at input+4 and given becomes
    // 10. Longer remainders are cut to UINT_MAX, the most that avail_in can hold.
    uint64_t slice = std::min<uint64_t>(length - given, UINT_MAX);
    // zlib's next_in is not const-qualified, but zlib only reads the input through it.
    stream.next_in = const_cast<Bytef*>(input + given);
    stream.avail_in = uInt(slice);
    given += slice;
}

uint64_t offerRoom(z_stream& stream, std::vector<uint8_t>& output, uint64_t produced, uint64_t growth, uint64_t limit)
{
    // Only a full buffer grows, by `limit` clamped between 1 and `growth`. Limit 100 with growth
    // 4096 adds 100 bytes, and limit 0 still adds 1.
    if (produced == output.size())
        output.resize(output.size() + std::clamp<uint64_t>(limit, 1, growth));
    // The room is what is left past `produced`, capped by `limit` and by what avail_out can hold.
    // It is 0 when limit is 0.
    uint64_t room = std::min<uint64_t>({ output.size() - produced, limit, UINT_MAX });
    stream.next_out = output.data() + produced;
    stream.avail_out = uInt(room);
    return room;
}

ErrorOr<void> transformHttpDataFile(const std::string& sourcePath, const std::string& destinationPath,
    const char* operation, const HttpDataPieceTransform& transform, uint64_t slice)
{
    // Every error message begins with this, e.g. "Compression of <source path>".
    const std::string prefix = std::string(operation) + " of " + sourcePath;

    // Emptying the destination first would destroy a source that is the
    // same file, under whatever name.
    struct stat sourceInfo {
    }, destinationInfo {};
    if (::stat(sourcePath.c_str(), &sourceInfo) == 0 && ::stat(destinationPath.c_str(), &destinationInfo) == 0
        && sourceInfo.st_dev == destinationInfo.st_dev && sourceInfo.st_ino == destinationInfo.st_ino)
        return httpCompressionError(prefix + " failed because we were to create a file at " + destinationPath, systemCause(EEXIST, destinationPath));

    // The destination may be a temporary file of the client: nobody else
    // should read it.
    FileDescriptor destination(::open(destinationPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (destination.get() < 0)
        return httpCompressionError(prefix + " failed because we were to create a file at " + destinationPath, systemCause(errno, destinationPath));

    FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        // A missing source, or a path through a non-folder, gets its own message with no system
        // cause.
        if (errno == ENOENT || errno == ENOTDIR)
            return httpCompressionError(prefix + " failed the file does not exist");
        return httpCompressionError(prefix + " failed because we were unable to read from the source data file", systemCause(errno, sourcePath));
    }

    std::vector<uint8_t> buffer(kPieceLength);
    for (;;) {
        // The loop relies on readFully returning fewer bytes than asked only at end of file.
        ssize_t got = FileDescriptor::readFully(source.get(), buffer.data(), buffer.size());
        if (got < 0)
            return httpCompressionError(prefix + " failed because we were unable to read from the source data file", systemCause(errno, sourcePath));
        // An empty file, or a final read of 0 after an exact multiple of the piece size, still
        // calls the transform once with length 0 and last set, so the stream can finish.
        bool last = size_t(got) < buffer.size();
        // With no slice, the whole piece goes in one call. Got 262144 with slice 65536 makes four
        // calls, and on the final piece only the fourth carries last.
        uint64_t step = slice ? slice : uint64_t(got);
        uint64_t done = 0;
        do {
            uint64_t length = std::min<uint64_t>(step, uint64_t(got) - done);
            // A transform error returns at once, and nothing more is written.
            auto output = MONTRELLE_TRY(transform(buffer.data() + done, length, last && done + length == uint64_t(got)));
            if (!FileDescriptor::writeAll(destination.get(), output.data(), output.size()))
                return httpCompressionError(prefix + " failed because we were unable to write to the destination data file at " + destinationPath, systemCause(errno, destinationPath));
            done += length;
        } while (done < uint64_t(got));
        if (last)
            break;
    }
    // A delayed write error shows only when the file is closed.
    if (::close(destination.release()) != 0)
        return httpCompressionError(prefix + " failed because we were unable to write to the destination data file at " + destinationPath, systemCause(errno, destinationPath));
    return {};
}

}
