#pragma once

#include <string>

#include "platform/core/Error.h"

namespace montrelle {

// Failures of a response cache. The folder problems carry the name the
// cache has always reported them under and a reason naming the path.
inline constexpr const char* HttpCacheErrorDomain = "HttpDownloadCacheErrorDomain";

enum HttpCacheErrorCode {
    HttpCacheFileExistsAtCachePath = 1,
    HttpCacheFailedToCreateCacheDirectory = 2,
    HttpCacheFailedToTraverseCacheDirectory = 3,
    HttpCacheFailedToRemoveCacheFile = 4,
    HttpCacheNoCachedResponse = 5,
};

class HttpCacheError {
public:
    // "FileExistsAtCachePath", "FailedToCreateCacheDirectory",
    // "FailedToTraverseCacheDirectory", "FailedToRemoveCacheFile",
    // "NoCachedResponse".
    static const char* name(int code);

    static Error fileExistsAtCachePath(const std::string& path);
    static Error failedToCreateCacheDirectory(const std::string& path, int systemError);
    static Error failedToTraverseCacheDirectory(const std::string& path, int systemError);
    static Error failedToRemoveCacheFile(const std::string& path, int systemError);
    // A request that may not load found nothing stored for its URL.
    static Error noCachedResponse(const std::string& url);
};

}
