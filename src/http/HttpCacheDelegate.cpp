#include "http/HttpCacheDelegate.h"

#include "http/HttpCachePolicy.h"

namespace montrelle {

HttpHeaders HttpCacheDelegate::conditionalHeadersForRequest(HttpCacheableRequest& request)
{
    HttpHeaders conditional;
    auto url = request.url();
    if (!url || !(request.cachePolicy() & (HttpCachePolicyRevalidateWhenStale | HttpCachePolicyRevalidateAlways)))
        return conditional;
    auto stored = cachedResponseHeadersForURL(*url);
    if (!stored)
        return conditional;
    // A stored value that could not travel in a header is not sent: the
    // request then simply asks for the whole resource.
    if (auto etag = stored->get("Etag"))
        (void)conditional.set("If-None-Match", *etag);
    if (auto modified = stored->get("Last-Modified"))
        (void)conditional.set("If-Modified-Since", *modified);
    return conditional;
}

}
