#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/core/Error.h"

namespace montrelle {

// Where the read stream takes a request body from, a piece at a time, on
// the stream's thread. Sources that know their size let the request carry
// a Content-Length; others are sent chunked.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;
    // Bytes read, 0 at the end, -1 on failure (then error() says why).
    virtual ssize_t read(uint8_t* buffer, size_t size) = 0;
    virtual std::optional<uint64_t> size() const { return std::nullopt; }
    virtual Error error() const { return Error("HttpBodySource", 1, "The request body could not be read."); }
};

// A body held in memory.
class HttpDataBodySource : public HttpBodySource {
public:
    explicit HttpDataBodySource(std::string data)
        : m_data(std::move(data))
    {
    }
    ssize_t read(uint8_t* buffer, size_t size) override;
    std::optional<uint64_t> size() const override { return m_data.size(); }

private:
    std::string m_data;
    size_t m_offset = 0;
};

}
