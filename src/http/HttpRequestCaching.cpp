// Answering a request from its download cache in place of the network.

#include <cstdlib>

#include "http/HttpCacheError.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/Clock.h"

namespace montrelle {

void HttpRequest::useDataFromCache()
{
    // A HEAD request made for another one answers for that one.
    HttpRequest* target = mainRequest() ? mainRequest() : this;
    auto* cache = downloadCache();
    auto currentURL = url();
    bool toFile = !target->downloadDestinationPath().empty();
    std::optional<HttpCacheDelegate::CachedResponse> cached;
    if (cache && currentURL)
        cached = cache->cachedResponseForURL(*currentURL, !toFile);
    if (!cached) {
        // A request that may not load and finds nothing stored has no
        // answer: reporting success would hand the caller no status and
        // no body as if they were the resource.
        failWithError(HttpCacheError::noCachedResponse(currentURL ? currentURL->toString() : std::string()));
        return;
    }

    if (m_transfer.readStream) {
        // The server's answer only confirmed the stored one; its connection
        // is not read to its end, so it is not kept.
        stopStatusTimer();
        dropPersistentConnection();
        setConnectionCanBeReused(false);
        destroyReadStream();
    }

    setResponseStatusCode(cached->statusCode);
    setDidUseCachedResponse(true);
    target->setResponseHeaders(cached->headers);
    target->setHasResponseHeaders(true);
    if (toFile)
        target->setDownloadDestinationPath(cached->dataPath);
    else
        target->setRawResponseData(std::move(*cached->data));
    auto length = responseHeaders().get("Content-Length");
    target->setContentLength(length ? HttpHeaders::parseContentLength(*length).value_or(0) : 0);
    target->setTotalBytesRead(contentLength());
    target->parseStringEncodingFromHeaders();
    if (currentURL)
        target->setResponseCookies(Cookie::cookiesFromSetCookieHeaders(cached->headers.values("Set-Cookie"), cookieURL(*currentURL)));

    if (willRedirect()) {
        if (!willAskDelegateToConfirmRedirect())
            performRedirect();
        return;
    }
    target->setComplete(true);
    target->setDownloadComplete(true);
    if (redirectCount() == 0)
        target->setOriginalURL(target->url());
    target->requestFinished();
    target->markAsFinished();
    if (target != this)
        markAsFinished();
}

}
