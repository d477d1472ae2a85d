#pragma once

#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/Url.h"

namespace montrelle {

// What a response cache reads of a request: where it went, how it may use
// the cache, and what came back. The request engine implements it; the
// accessors are called from whichever thread consults the cache, so they
// must be safe to call while the request runs.
class HttpCacheableRequest {
public:
    virtual ~HttpCacheableRequest() = default;

    virtual std::optional<Url> url() = 0;
    virtual int cachePolicy() = 0;
    virtual int cacheStoragePolicy() = 0;
    virtual double secondsToCache() = 0;

    virtual std::optional<Error> error() = 0;
    virtual bool complete() = 0;
    virtual bool hasResponseHeaders() = 0;
    virtual HttpHeaders responseHeaders() = 0;
    virtual int responseStatusCode() = 0;
    // The body as received, inflated when it came compressed. Not read when
    // the request downloaded to a file.
    virtual std::optional<std::string> responseData() = 0;
    virtual bool isResponseCompressed() = 0;
    virtual std::string downloadDestinationPath() = 0;
};

}
