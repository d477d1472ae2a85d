/*
 * Puts a request body held in memory, in an open file or in another HttpBodySource behind one read
 * call. read first applies the shared upload throttle under HttpRequestState's readLock.
 * readUnthrottled then picks the body's kind: the source if one is set, else memory when no file
 * is open, else the file. Every byte read is counted against the last second's bandwidth, and a
 * failed read leaves its cause in m_error.
 */
#include "http/HttpInputStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/SystemError.h"
#include "platform/net/NetError.h"

namespace montrelle {

std::shared_ptr<HttpInputStream> HttpInputStream::inputStreamWithData(std::string data, HttpRequest* request)
{
    auto stream = std::shared_ptr<HttpInputStream>(new HttpInputStream(request));
    // The size is taken before the move empties data.
    stream->m_size = data.size();
    stream->m_data = std::move(data);
    return stream;
}

std::shared_ptr<HttpInputStream> HttpInputStream::inputStreamWithFileAtPath(const std::string& path, HttpRequest* request, Error* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info { };
    // errno comes from whichever of open or fstat failed. An fstat failure closes the descriptor
    // before returning null.
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (error)
            *error = systemError(errno, "Cannot open " + path);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    auto stream = std::shared_ptr<HttpInputStream>(new HttpInputStream(request));
    stream->m_fd = fd;
    // The length at open time becomes the body's size; reads are later capped to it.
    stream->m_size = static_cast<uint64_t>(info.st_size);
    return stream;
}

std::shared_ptr<HttpInputStream> HttpInputStream::inputStreamWithSource(std::shared_ptr<HttpBodySource> source, HttpRequest* request)
{
    auto stream = std::shared_ptr<HttpInputStream>(new HttpInputStream(request));
    // A source that does not know its size counts as 0.
    stream->m_size = source->size().value_or(0);
    stream->m_source = std::move(source);
    return stream;
}

HttpInputStream::~HttpInputStream()
{
    close();
}

void HttpInputStream::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset to -1, so the destructor's second close closes nothing.
    m_fd = -1;
    m_source.reset();
}

ssize_t HttpInputStream::read(uint8_t* buffer, size_t size)
{
    {
        std::lock_guard lock(HttpRequestState::shared().readLock);
        if (HttpRequest::isBandwidthThrottled()) {
            uint64_t allowed = HttpRequest::maxUploadReadLength();
            // At least one byte is always allowed, so a throttle that has used up its allowance
            // shrinks the read rather than making it return 0, which would end the body. Example:
            // allowed 0 and size 4096 read 1 byte.
            size = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(allowed, 1), size));
            if (m_request)
                m_request->performThrottling();
        }
    }
    ssize_t count = readUnthrottled(buffer, size);
    if (count > 0)
        HttpRequest::incrementBandwidthUsedInLastSecond(static_cast<uint64_t>(count));
    return count;
}

ssize_t HttpInputStream::readUnthrottled(uint8_t* buffer, size_t size)
{
    if (m_source) {
        ssize_t count = m_source->read(buffer, size);
        if (count < 0)
            m_error = m_source->error();
        return count;
    }
    if (m_fd < 0) {
        size_t count = std::min(size, m_data.size() - m_offset);
        std::memcpy(buffer, m_data.data() + m_offset, count);
        m_offset += count;
        return static_cast<ssize_t>(count);
    }
    // Never more than the size announced in Content-Length: a file that grew
    // meanwhile must not break the framing.
    size = static_cast<size_t>(std::min<uint64_t>(size, m_size - m_sent));
    // Example: m_size 1000, m_sent 900 and a 4096-byte buffer read at most 100 bytes; once all
    // 1000 are sent, this returns 0.
    if (size == 0)
        return 0;
    ssize_t count;
    do {
        count = ::read(m_fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        m_error = systemError(errno, "Reading the request body failed");
        return -1;
    }
    if (count == 0) {
        // The file shrank under us: the announced length can no longer be met.
        m_error = Error(NetError::StreamDomain, NetError::BodyStreamFailure, "The request body file ended early.");
        return -1;
    }
    m_sent += static_cast<uint64_t>(count);
    return count;
}

}
