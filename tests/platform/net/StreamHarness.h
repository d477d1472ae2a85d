#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/net/HttpReadStream.h"
#include "platform/core/RunLoop.h"

namespace montrelle::test {

// What one exchange through a read stream produced.
struct Exchange {
    std::string body;
    std::optional<Error> error;
    std::optional<HttpResponse> response;
    bool ended = false;
    int events = 0;
    uint64_t serial = 0;
    bool reused = false;
};

// Opens the stream on the loop and reads the whole answer in reads of
// `readSize`, as a request would; leaves the stream open (a kept-alive
// connection stays with it until it is closed).
Exchange runExchange(RunLoop& loop, const std::shared_ptr<HttpReadStream>& stream, size_t readSize = 64 * 1024,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::shared_ptr<HttpReadStream> makeStream(const std::string& method, const std::string& url,
    std::shared_ptr<HttpBodySource> body = nullptr);

}
