#pragma once

namespace montrelle {

// Bits of a request's cachePolicy and of a cache's defaultCachePolicy.
enum HttpCachePolicy : int {
    HttpCachePolicyUnset = 0,
    HttpCachePolicyNoRead = 1,
    HttpCachePolicyNoWrite = 2,
    HttpCachePolicyRevalidateWhenStale = 4,
    HttpCachePolicyRevalidateAlways = 8,
    HttpCachePolicyPreferCached = 16,
    HttpCachePolicyNeverLoad = 32,
    HttpCachePolicyFallbackOnFailure = 64,
};

// A request's cacheStoragePolicy: 0 keeps the response for the session, any
// other value keeps it across runs.
enum HttpCacheStoragePolicy : int {
    HttpCacheStorageSession = 0,
    HttpCacheStoragePermanent = 1,
};

}
