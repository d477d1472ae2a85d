#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace montrelle {

// An open file descriptor, closed when this goes away.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release();

    // Writes every byte, across short writes and signals; false with errno
    // set on failure.
    static bool writeAll(int fd, const void* bytes, size_t length);
    // Reads until the buffer is full or the file ends, so that a short count
    // always means the end; -1 with errno set on failure.
    static ssize_t readFully(int fd, void* buffer, size_t length);
    // The same, each read made by `read` (as ::read).
    static ssize_t readFully(int fd, void* buffer, size_t length, const std::function<ssize_t(int, void*, size_t)>& read);

private:
    int m_fd;
};

}
