#pragma once

#include <optional>
#include <string>

#include "http/HttpCacheableRequest.h"
#include "platform/core/Error.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/Url.h"

namespace montrelle {

// What a request asks of a response cache. Every call may come from the
// network thread while another thread uses the same cache.
class HttpCacheDelegate {
public:
    // A stored answer, read in one step so its headers and body belong
    // together.
    struct CachedResponse {
        int statusCode = 0;
        HttpHeaders headers;
        std::string dataPath;
        std::optional<std::string> data;
    };

    virtual ~HttpCacheDelegate() = default;

    virtual ErrorOr<void> clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseDataForRequest(HttpCacheableRequest& request) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HttpCacheableRequest& request) = 0;
    virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const Url& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseDataForURL(const Url& url) = 0;
    virtual std::optional<std::string> cachedResponseDataForURL(const Url& url) = 0;
    virtual std::optional<HttpHeaders> cachedResponseHeadersForURL(const Url& url) = 0;
    virtual void removeCachedDataForURL(const Url& url) = 0;
    virtual void storeResponseForRequest(HttpCacheableRequest& request, double maxAge) = 0;
    virtual bool isCachedDataCurrentForRequest(HttpCacheableRequest& request) = 0;
    virtual void removeCachedDataForRequest(HttpCacheableRequest& request) = 0;
    virtual bool canUseCachedDataForRequest(HttpCacheableRequest& request) = 0;
    virtual void updateExpiryForRequest(HttpCacheableRequest& request, double maxAge) = 0;
    // Seconds since 1970, or none when the response sets no lifetime.
    virtual std::optional<double> expiryDateForRequest(HttpCacheableRequest& request, double maxAge) = 0;
    virtual int defaultCachePolicy() = 0;

    // The stored headers and body of url, or none unless both are there.
    // The body is read only when readData is set.
    virtual std::optional<CachedResponse> cachedResponseForURL(const Url& url, bool readData) = 0;

    // The headers that ask the server whether the stored copy is still good
    // (If-None-Match, If-Modified-Since), for the policies that revalidate;
    // empty otherwise.
    HttpHeaders conditionalHeadersForRequest(HttpCacheableRequest& request);
};

}
