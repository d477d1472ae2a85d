#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpCacheDelegate.h"
#include "platform/archive/PropertyList.h"

namespace montrelle {

// Keeps responses on disk, two files per URL named after the MD5 of the URL:
// "<KEY>.cachedheaders", an XML property list of the response headers plus
// "X-HttpRequest-Expires" (seconds since 1970, when a lifetime is known) and
// "X-HttpRequest-Response-Status-Code"; and "<KEY>.<extension>", the body.
// They live in "SessionStore" (emptied whenever the storage path is set) or
// "PermanentStore" under the storage path. Every operation holds one
// recursive lock, so the network thread and the main thread may share a
// cache.
class HttpDownloadCache final : public HttpCacheDelegate {
public:
    static constexpr const char* sessionCacheFolder = "SessionStore";
    static constexpr const char* permanentCacheFolder = "PermanentStore";
    static constexpr const char* expiresHeader = "X-HttpRequest-Expires";
    static constexpr const char* statusCodeHeader = "X-HttpRequest-Response-Status-Code";

    // Respects Cache-Control, revalidates stale entries by default, and has
    // no storage path: it stores and finds nothing until it is given one.
    HttpDownloadCache() = default;
    HttpDownloadCache(const HttpDownloadCache&) = delete;
    HttpDownloadCache& operator=(const HttpDownloadCache&) = delete;

    // Made on first use, kept in "HttpRequestCache" of the application's
    // cache folder ($XDG_CACHE_HOME/montrelle).
    static HttpDownloadCache& sharedCache();

    std::optional<std::string> storagePath();
    // Empties the session store of the old path and of the new one, and
    // makes the folders. Fails when one of them is a file or cannot be made;
    // the new path stays set even then.
    ErrorOr<void> setStoragePath(const std::string& path);

    int defaultCachePolicy() override;
    // 0 stands for the default, HttpCachePolicyRevalidateWhenStale.
    void setDefaultCachePolicy(int policy);
    bool shouldRespectCacheControlHeaders() const { return m_shouldRespectCacheControlHeaders; }
    void setShouldRespectCacheControlHeaders(bool respect) { m_shouldRespectCacheControlHeaders = respect; }

    // Held by every operation; hold it to make several calls one step.
    std::recursive_mutex& accessLock() { return m_accessLock; }

    // 32 upper-case hexadecimal digits of the MD5 of the URL, less one
    // trailing "/"; none for an empty URL.
    static std::optional<std::string> keyForURL(const Url& url);
    // The extension of the body file: the URL's own when it is 1 to 16
    // letters and digits and not a server script's, else "html".
    static std::string dataExtensionForURL(const Url& url);
    static const std::vector<std::string>& fileExtensionsToHandleAsHTML();
    // No when the response says no-store. A no-cache response may be kept:
    // it is stored without a lifetime, so it is revalidated before each use.
    static bool serverAllowsResponseCachingForRequest(HttpCacheableRequest& request);

    // The file of that name in the session store, else in the permanent
    // store; none when neither has it.
    std::optional<std::string> pathToFile(const std::string& fileName);

    ErrorOr<void> clearCachedResponsesForStoragePolicy(int storagePolicy) override;
    std::optional<std::string> pathToStoreCachedResponseDataForRequest(HttpCacheableRequest& request) override;
    std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HttpCacheableRequest& request) override;
    std::optional<std::string> pathToCachedResponseHeadersForURL(const Url& url) override;
    std::optional<std::string> pathToCachedResponseDataForURL(const Url& url) override;
    std::optional<std::string> cachedResponseDataForURL(const Url& url) override;
    std::optional<HttpHeaders> cachedResponseHeadersForURL(const Url& url) override;
    void removeCachedDataForURL(const Url& url) override;
    void storeResponseForRequest(HttpCacheableRequest& request, double maxAge) override;
    bool isCachedDataCurrentForRequest(HttpCacheableRequest& request) override;
    void removeCachedDataForRequest(HttpCacheableRequest& request) override;
    bool canUseCachedDataForRequest(HttpCacheableRequest& request) override;
    void updateExpiryForRequest(HttpCacheableRequest& request, double maxAge) override;
    std::optional<double> expiryDateForRequest(HttpCacheableRequest& request, double maxAge) override;
    std::optional<CachedResponse> cachedResponseForURL(const Url& url, bool readData) override;

private:
    std::optional<std::string> storePath(HttpCacheableRequest& request, const std::string& extension);
    std::optional<PropertyList::Dictionary> storedHeaders(const Url& url);
    // The lifetime to store for a response: none for one that must be
    // revalidated each time.
    std::optional<double> storedExpiry(HttpCacheableRequest& request, double maxAge);

    std::recursive_mutex m_accessLock;
    std::optional<std::string> m_storagePath;
    int m_defaultCachePolicy = 4;
    std::atomic<bool> m_shouldRespectCacheControlHeaders = true;
};

}
