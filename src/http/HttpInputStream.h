#pragma once

#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/net/HttpBodySource.h"

namespace montrelle {

class HttpRequest;

// The body a request sends, from memory or from a file, a piece at a time.
// Throttling of uploads hooks in here.
class HttpInputStream : public HttpBodySource {
public:
    static std::shared_ptr<HttpInputStream> inputStreamWithData(std::string data, HttpRequest* request);
    // None when the file cannot be opened; `error` then says why.
    static std::shared_ptr<HttpInputStream> inputStreamWithFileAtPath(const std::string& path, HttpRequest* request, Error* error);
    // A body read from a source of the request's own; it must know its size.
    static std::shared_ptr<HttpInputStream> inputStreamWithSource(std::shared_ptr<HttpBodySource> source, HttpRequest* request);
    ~HttpInputStream() override;

    // Reads no more than the bandwidth throttle allows now, and counts what
    // it read against it.
    ssize_t read(uint8_t* buffer, size_t size) override;
    std::optional<uint64_t> size() const override { return m_size; }
    Error error() const override { return m_error; }
    void close();

private:
    explicit HttpInputStream(HttpRequest* request)
        : m_request(request)
    {
    }
    ssize_t readUnthrottled(uint8_t* buffer, size_t size);

    // The request that owns this stream (and outlives it).
    HttpRequest* m_request = nullptr;

    std::string m_data;
    size_t m_offset = 0;
    int m_fd = -1;
    std::shared_ptr<HttpBodySource> m_source;
    uint64_t m_size = 0;
    uint64_t m_sent = 0;
    Error m_error;
};

}
