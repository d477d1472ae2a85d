/*
 * Builds the Error values a response cache reports, all in HttpCacheErrorDomain, each with a
 * reason naming the path or URL concerned. The three folder failures that take an errno attach it
 * as an underlying system error; fileExistsAtCachePath and noCachedResponse pass zero and so carry
 * none. name maps each code back to a fixed label.
 */
#include "http/HttpCacheError.h"

#include <memory>

#include "platform/core/SystemError.h"

namespace montrelle {

namespace {

Error cacheError(int code, std::string reason, int errnoValue)
{
    std::shared_ptr<const Error> underlying;
    // Zero means no system failure, so no underlying error is built and the Error gets a null
    // pointer.
    if (errnoValue != 0)
        underlying = std::make_shared<Error>(systemError(errnoValue));
    return Error(HttpCacheErrorDomain, code, std::move(reason), std::move(underlying));
}

}

const char* HttpCacheError::name(int code)
{
    switch (code) {
    case HttpCacheFileExistsAtCachePath:
        return "FileExistsAtCachePath";
    case HttpCacheFailedToCreateCacheDirectory:
        return "FailedToCreateCacheDirectory";
    case HttpCacheFailedToTraverseCacheDirectory:
        return "FailedToTraverseCacheDirectory";
    case HttpCacheFailedToRemoveCacheFile:
        return "FailedToRemoveCacheFile";
    case HttpCacheNoCachedResponse:
        return "NoCachedResponse";
    default:
        // An unknown code, zero included, gets an empty string, never null.
        return "";
    }
}

Error HttpCacheError::fileExistsAtCachePath(const std::string& path)
{
    return cacheError(HttpCacheFileExistsAtCachePath,
        "Cannot create a directory for the cache at '" + path + "', because a file already exists", 0);
}

Error HttpCacheError::failedToCreateCacheDirectory(const std::string& path, int systemError)
{
    return cacheError(HttpCacheFailedToCreateCacheDirectory, "Failed to create a directory for the cache at '" + path + "'", systemError);
}

Error HttpCacheError::failedToTraverseCacheDirectory(const std::string& path, int systemError)
{
    return cacheError(HttpCacheFailedToTraverseCacheDirectory, "Listing cache directory failed at path '" + path + "'", systemError);
}

Error HttpCacheError::failedToRemoveCacheFile(const std::string& path, int systemError)
{
    return cacheError(HttpCacheFailedToRemoveCacheFile, "Failed to remove cached data at path '" + path + "'", systemError);
}

Error HttpCacheError::noCachedResponse(const std::string& url)
{
    return cacheError(HttpCacheNoCachedResponse,
        "Nothing is cached for '" + url + "', and the cache policy forbids loading it", 0);
}

}
