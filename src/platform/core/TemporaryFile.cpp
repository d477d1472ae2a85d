/*
 * Owns the descriptor of a newly created file, closing it on destruction or move-assignment unless
 * it was released or moved out; the file on disk is never removed here. create names files with
 * Uuid strings and retries only on a name clash.
 */
#include "platform/core/TemporaryFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "platform/core/SystemError.h"
#include "platform/core/Uuid.h"

namespace montrelle {

TemporaryFile::TemporaryFile(std::string path, int fd)
    : m_path(std::move(path))
    , m_fd(fd)
{
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak when the other's replaces
        // it.
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int TemporaryFile::releaseFd()
{
    return std::exchange(m_fd, -1);
}

std::string TemporaryFile::temporaryDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    // Trailing slashes go but a lone "/" stays: "/var/tmp//" becomes "/var/tmp", so joining with
    // "/" gives one separator.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string TemporaryFile::uniquePath()
{
    return temporaryDirectory() + "/" + Uuid::createString();
}

ErrorOr<TemporaryFile> TemporaryFile::create(const std::string& directory)
{
    // A clash of random names is all but impossible; a few tries cover it.
    int lastError = EEXIST;
    // Only EEXIST leads to another try; any other errno ends the loop at once and is reported, and
    // eight clashes in a row report EEXIST.
    for (int attempt = 0; attempt < 8 && lastError == EEXIST; ++attempt) {
        std::string path = directory + "/" + Uuid::createString();
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            return TemporaryFile(std::move(path), fd);
        lastError = errno;
    }
    return systemError(lastError, "creating a temporary file in " + directory);
}

}
