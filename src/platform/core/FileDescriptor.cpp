/*
 * Owns a descriptor, closing it on destruction or move-assignment, and gives loops that repeat
 * write and read until every byte moves or the file ends.
 */
#include "platform/core/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace montrelle {

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this check a self-move would close the descriptor, then take that closed number back
    // as m_fd.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    return std::exchange(m_fd, -1);
}

bool FileDescriptor::writeAll(int fd, const void* bytes, size_t length)
{
    const auto* at = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t put = ::write(fd, at, length);
        // Interrupted before anything was written, so the same bytes are tried again; errno is
        // only read when put is negative.
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        at += put;
        length -= size_t(put);
    }
    return true;
}

ssize_t FileDescriptor::readFully(int fd, void* buffer, size_t length)
{
    return readFully(fd, buffer, length, [](int file, void* into, size_t most) { return ::read(file, into, most); });
}

ssize_t FileDescriptor::readFully(int fd, void* buffer, size_t length, const std::function<ssize_t(int, void*, size_t)>& read)
{
    auto* at = static_cast<char*>(buffer);
    size_t filled = 0;
    while (filled < length) {
        ssize_t got = read(fd, at + filled, length - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // End of file: the count returned, now less than length, tells the caller so.
        if (got == 0)
            break;
        filled += size_t(got);
    }
    return ssize_t(filled);
}

}
