/*
 * Keeps HTTP responses on disk as a header property list and a body file per URL key, and answers
 * the client's questions about them. Those questions are where to store, where an entry lives,
 * whether it is current and whether a request may use it. Paths join the storage path, a folder
 * chosen by storage policy, the MD5 key of the URL and an extension, and lookups try the session
 * folder before the permanent one. storeResponseForRequest writes the body before the headers, and
 * updateExpiryForRequest rewrites only the headers. Methods that read the storage path or the
 * files take the recursive m_accessLock, so they can call one another while holding it.
 */
#include "http/HttpDownloadCache.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "http/HttpCacheControl.h"
#include "http/HttpCacheError.h"
#include "http/HttpCachePolicy.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"
#include "platform/core/Digest.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace montrelle {

namespace {

// Extension of the header file, which sits beside the body file with its own extension.
constexpr const char* headersExtension = "cachedheaders";

// Uses lstat, so a dangling symbolic link still counts as present.
bool exists(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// A folder in a file's place reads as nothing, not as an empty body. The
// cache wrote these files itself: their size is bounded only for the
// header lists, which go to the property list reader.
std::optional<std::string> readFile(const std::string& path, size_t maxBytes = SIZE_MAX)
{
    auto bytes = FileSystem::readFile(path, maxBytes);
    if (bytes.isError())
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}
std::optional<PropertyList::Dictionary> readDictionary(const std::string& path)
{
    // Header lists are capped at the property list reader's own byte limit before they are parsed.
    auto bytes = FileSystem::readFile(path, PropertyList::Limits {}.maxBytes);
    if (bytes.isError())
        return std::nullopt;
    auto list = PropertyList::read(*bytes);
    // A list whose root is not a dictionary counts as no entry.
    if (list.isError() || !list->isDictionary())
        return std::nullopt;
    return std::move(list->dictionary());
}

ErrorOr<void> writeDictionary(const std::string& path, const PropertyList::Dictionary& dictionary)
{
    // Headers are written as XML and replace the file whole through writeAtomically.
    auto bytes = MONTRELLE_TRY(PropertyList(dictionary).write(PropertyList::Format::XML));
    return FileSystem::writeAtomically(path, bytes);
}

// Accepts either a real or an integer, since the expiry is stored as a real and the status code as
// an integer.
std::optional<double> number(const PropertyList* value)
{
    if (!value)
        return std::nullopt;
    if (value->isReal())
        return value->real();
    if (value->isInteger())
        return static_cast<double>(value->integer());
    return std::nullopt;
}

std::string numberText(double value)
{
    char buffer[64];
    // to_chars with no format gives the shortest text that reads back to the same double, e.g.
    // "1700000000.5".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Stored headers as the request sees response headers: strings, with the
// two numbers the cache adds written out. A stored name or value that could
// not have come in a response is left out.
HttpHeaders headersFromDictionary(const PropertyList::Dictionary& dictionary)
{
    HttpHeaders headers;
    for (const auto& [name, value] : dictionary) {
        // Values of any other property list type are skipped.
        if (value.isString())
            (void)headers.set(name, value.string());
        else if (value.isInteger())
            (void)headers.set(name, std::to_string(value.integer()));
        else if (value.isReal())
            (void)headers.set(name, numberText(value.real()));
    }
    return headers;
}

void removeQuietly(const std::optional<std::string>& path)
{
    // Failures of unlink are ignored, since a missing file is an ordinary case here.
    if (path)
        ::unlink(path->c_str());
}

ErrorOr<void> makeFolder(const std::string& path)
{
    struct stat status { };
    // stat follows links, so a link to a folder is accepted as the folder.
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            return HttpCacheError::fileExistsAtCachePath(path);
        return {};
    }
    // stat failed but lstat found something, so a dangling link stands in the way.
    if (::lstat(path.c_str(), &status) == 0)
        return HttpCacheError::fileExistsAtCachePath(path);
    // EEXIST is tolerated, and the stat that follows decides whether a folder is really there.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return HttpCacheError::failedToCreateCacheDirectory(path, errno);
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return HttpCacheError::failedToCreateCacheDirectory(path, 0);
    return {};
}

bool isStorableStatus(int status)
{
    // Only these statuses are stored, so a 304 or an error response never is.
    return status == 200 || status == 301 || status == 302 || status == 303 || status == 307;
}

}

HttpDownloadCache& HttpDownloadCache::sharedCache()
{
    // Built once under the language's rule for local statics, and never deleted, so it stays
    // usable until the process ends.
    static HttpDownloadCache* shared = [] {
        auto* cache = new HttpDownloadCache;
        // The application's cache folder may not exist yet on a fresh
        // account; the cache's own folder is made below it.
        std::error_code ignored;
        std::filesystem::create_directories(Paths::cache(), ignored);
        // A failure is only logged, and the shared cache is returned anyway.
        if (auto set = cache->setStoragePath(Paths::cache() + "/HttpRequestCache"); set.isError())
            logError("The download cache has no usable folder: " + set.error().message);
        return cache;
    }();
    return *shared;
}

std::optional<std::string> HttpDownloadCache::storagePath()
{
    std::lock_guard lock(m_accessLock);
    return m_storagePath;
}

ErrorOr<void> HttpDownloadCache::setStoragePath(const std::string& path)
{
    std::lock_guard lock(m_accessLock);
    // Clears the old path's session store before switching, then the new one's once its folders
    // exist. A failure in the first clear returns before the path changes.
    MONTRELLE_TRY(clearCachedResponsesForStoragePolicy(HttpCacheStorageSession));
    m_storagePath = path;
    for (const auto& folder : { path, path + "/" + sessionCacheFolder, path + "/" + permanentCacheFolder }) {
        MONTRELLE_TRY(makeFolder(folder));
    }
    return clearCachedResponsesForStoragePolicy(HttpCacheStorageSession);
}

int HttpDownloadCache::defaultCachePolicy()
{
    std::lock_guard lock(m_accessLock);
    return m_defaultCachePolicy;
}

void HttpDownloadCache::setDefaultCachePolicy(int policy)
{
    std::lock_guard lock(m_accessLock);
    // Unset maps to HttpCachePolicyRevalidateWhenStale, and any other value is kept as given.
    m_defaultCachePolicy = policy == HttpCachePolicyUnset ? HttpCachePolicyRevalidateWhenStale : policy;
}

std::optional<std::string> HttpDownloadCache::keyForURL(const Url& url)
{
    std::string text = url.toString();
    if (text.empty())
        return std::nullopt;
    if (text.back() == '/')
        text.pop_back();
    return Digest::hexString(Digest::md5(Digest::bytesOf(text)));
}

const std::vector<std::string>& HttpDownloadCache::fileExtensionsToHandleAsHTML()
{
    static const std::vector<std::string> extensions { "asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi" };
    return extensions;
}

std::string HttpDownloadCache::dataExtensionForURL(const Url& url)
{
    // The extension becomes part of a file name: it is taken from the
    // decoded last segment and must be plain letters and digits, so no
    // escaped "/" or ".." in a URL can lead a write out of the store.
    std::string path = Url::percentDecode(url.path());
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    // Example: "/files/report.PDF/" gives the segment "report.PDF" and the extension "PDF", kept
    // in its own case; "/run.php" gives "html".
    std::string segment = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    auto dot = segment.rfind('.');
    if (dot == std::string::npos)
        return "html";
    std::string extension = segment.substr(dot + 1);
    bool plain = !extension.empty() && extension.size() <= 16
        && std::all_of(extension.begin(), extension.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (!plain)
        return "html";
    std::string lower = asciiLowercase(extension);
    const auto& scripts = fileExtensionsToHandleAsHTML();
    if (std::find(scripts.begin(), scripts.end(), lower) != scripts.end())
        return "html";
    return extension;
}

bool HttpDownloadCache::serverAllowsResponseCachingForRequest(HttpCacheableRequest& request)
{
    return !HttpCacheControl::fromHeaders(request.responseHeaders()).noStore();
}

std::optional<std::string> HttpDownloadCache::pathToFile(const std::string& fileName)
{
    std::lock_guard lock(m_accessLock);
    if (!m_storagePath)
        return std::nullopt;
    // The session store is tried first, so an entry present in both stores is found there.
    for (const char* folder : { sessionCacheFolder, permanentCacheFolder }) {
        std::string path = *m_storagePath + "/" + folder + "/" + fileName;
        if (exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> HttpDownloadCache::storePath(HttpCacheableRequest& request, const std::string& extension)
{
    auto url = request.url();
    // The key and the policy come from the request before locking, as neither needs cache state.
    auto key = url ? keyForURL(*url) : std::nullopt;
    int storagePolicy = request.cacheStoragePolicy();
    std::lock_guard lock(m_accessLock);
    if (!m_storagePath || !key)
        return std::nullopt;
    // Any policy other than session-only writes to the permanent store.
    const char* folder = storagePolicy == HttpCacheStorageSession ? sessionCacheFolder : permanentCacheFolder;
    return *m_storagePath + "/" + folder + "/" + *key + "." + extension;
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseHeadersForRequest(HttpCacheableRequest& request)
{
    return storePath(request, headersExtension);
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseDataForRequest(HttpCacheableRequest& request)
{
    auto url = request.url();
    return url ? storePath(request, dataExtensionForURL(*url)) : std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseHeadersForURL(const Url& url)
{
    auto key = keyForURL(url);
    return key ? pathToFile(*key + "." + headersExtension) : std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseDataForURL(const Url& url)
{
    auto key = keyForURL(url);
    // The extension is derived from the URL again, so it matches the name storePath built when a
    // response for that URL was stored.
    return key ? pathToFile(*key + "." + dataExtensionForURL(url)) : std::nullopt;
}

std::optional<std::string> HttpDownloadCache::cachedResponseDataForURL(const Url& url)
{
    // The lookup and the read share one lock, so another caller of the cache cannot clear the file
    // between them.
    std::lock_guard lock(m_accessLock);
    auto path = pathToCachedResponseDataForURL(url);
    return path ? readFile(*path) : std::nullopt;
}

std::optional<PropertyList::Dictionary> HttpDownloadCache::storedHeaders(const Url& url)
{
    std::lock_guard lock(m_accessLock);
    auto path = pathToCachedResponseHeadersForURL(url);
    return path ? readDictionary(*path) : std::nullopt;
}

std::optional<HttpHeaders> HttpDownloadCache::cachedResponseHeadersForURL(const Url& url)
{
    auto stored = storedHeaders(url);
    if (!stored)
        return std::nullopt;
    return headersFromDictionary(*stored);
}

std::optional<HttpCacheDelegate::CachedResponse> HttpDownloadCache::cachedResponseForURL(const Url& url, bool readData)
{
    std::lock_guard lock(m_accessLock);
    // Headers and the data path are looked up under one lock, so both reflect the same state of
    // the store.
    auto stored = storedHeaders(url);
    auto dataPath = pathToCachedResponseDataForURL(url);
    if (!stored || !dataPath)
        return std::nullopt;
    CachedResponse response;
    response.headers = headersFromDictionary(*stored);
    // A missing or non-numeric status leaves the CachedResponse's own default.
    if (auto status = number(stored->find(statusCodeHeader)))
        response.statusCode = static_cast<int>(*status);
    response.dataPath = *dataPath;
    if (readData) {
        // With readData set, an unreadable body makes the whole entry count as missing.
        response.data = readFile(*dataPath);
        if (!response.data)
            return std::nullopt;
    }
    return response;
}

void HttpDownloadCache::removeCachedDataForURL(const Url& url)
{
    std::lock_guard lock(m_accessLock);
    // Each file is looked up and removed on its own, so a body without headers is still removed.
    removeQuietly(pathToCachedResponseHeadersForURL(url));
    removeQuietly(pathToCachedResponseDataForURL(url));
}

void HttpDownloadCache::removeCachedDataForRequest(HttpCacheableRequest& request)
{
    if (auto url = request.url())
        removeCachedDataForURL(*url);
}

std::optional<double> HttpDownloadCache::expiryDateForRequest(HttpCacheableRequest& request, double maxAge)
{
    return HttpCacheControl::expiryDate(request.responseHeaders(), maxAge, Clock::now());
}

std::optional<double> HttpDownloadCache::storedExpiry(HttpCacheableRequest& request, double maxAge)
{
    // When Cache-Control is ignored, a no-cache response still gets an expiry.
    if (m_shouldRespectCacheControlHeaders && HttpCacheControl::fromHeaders(request.responseHeaders()).noCache())
        return std::nullopt;
    return expiryDateForRequest(request, maxAge);
}

void HttpDownloadCache::storeResponseForRequest(HttpCacheableRequest& request, double maxAge)
{
    // Nothing is stored for a request with an error, one without response headers, or one whose
    // policy forbids writing.
    if (request.error() || !request.hasResponseHeaders() || (request.cachePolicy() & HttpCachePolicyNoWrite))
        return;
    int status = request.responseStatusCode();
    if (!isStorableStatus(status))
        return;
    if (m_shouldRespectCacheControlHeaders && !serverAllowsResponseCachingForRequest(request))
        return;

    HttpHeaders response = request.responseHeaders();
    PropertyList::Dictionary headers;
    for (const auto& field : response.fields())
        headers.set(field.name, *response.get(field.name));
    // The body is stored inflated, so a request answered from the cache
    // must not try to inflate it again.
    if (request.isResponseCompressed()) {
        for (const auto& field : response.fields()) {
            if (equalsIgnoringAsciiCase(field.name, "Content-Encoding"))
                headers.remove(field.name);
        }
    }
    // Without an expiry the entry has no expiry header, so isCachedDataCurrentForRequest finds it
    // stale whenever Cache-Control is respected.
    if (auto expiry = storedExpiry(request, maxAge))
        headers.set(expiresHeader, *expiry);
    headers.set(statusCodeHeader, static_cast<int64_t>(status));

    // A request that downloaded to a file has its body there, whatever it
    // kept in memory.
    std::string download = request.downloadDestinationPath();
    auto body = download.empty() ? request.responseData() : std::nullopt;

    std::lock_guard lock(m_accessLock);
    // Both paths are built under the lock, so a concurrent setStoragePath cannot split headers and
    // body across two stores.
    auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    auto dataPath = pathToStoreCachedResponseDataForRequest(request);
    if (!headersPath || !dataPath)
        return;

    // The body goes first and each file is replaced whole, so a crash
    // leaves the old entry or the new one, never new headers over a torn or
    // an old body.
    ErrorOr<void> written;
    // An in-memory body is written, and a downloaded file is copied unless it already sits at the
    // data path. With neither, any old body file is unlinked and `written` stays successful.
    if (body)
        written = FileSystem::writeAtomically(*dataPath, std::span(reinterpret_cast<const uint8_t*>(body->data()), body->size()));
    else if (!download.empty() && download != *dataPath)
        written = FileSystem::copyAtomically(download, *dataPath);
    else if (download.empty())
        ::unlink(dataPath->c_str());
    // Writes replace files whole, so after a failed body write the old entry stays as it was.
    if (written.isError()) {
        logWarning("The download cache could not keep a response: " + written.error().message);
        return;
    }
    // If the headers cannot be written, both files go, since the new body may not match the old
    // headers.
    if (auto stored = writeDictionary(*headersPath, headers); stored.isError()) {
        logWarning("The download cache could not keep a response: " + stored.error().message);
        removeQuietly(headersPath);
        removeQuietly(dataPath);
    }
}

void HttpDownloadCache::updateExpiryForRequest(HttpCacheableRequest& request, double maxAge)
{
    // Both values depend only on the request, so they are worked out before locking.
    auto expiry = storedExpiry(request, maxAge);
    bool mustRevalidate = m_shouldRespectCacheControlHeaders && HttpCacheControl::fromHeaders(request.responseHeaders()).noCache();
    std::lock_guard lock(m_accessLock);
    auto path = pathToStoreCachedResponseHeadersForRequest(request);
    if (!path)
        return;
    auto headers = readDictionary(*path);
    if (!headers)
        return;
    // An expiry is set when there is one. Otherwise the stored expiry is dropped only for a
    // no-cache response while Cache-Control is respected, and nothing is rewritten when there was
    // none to drop.
    if (expiry)
        headers->set(expiresHeader, *expiry);
    else if (!mustRevalidate || !headers->remove(expiresHeader))
        return;
    if (auto written = writeDictionary(*path, *headers); written.isError())
        logWarning("The download cache could not renew a response: " + written.error().message);
}

bool HttpDownloadCache::isCachedDataCurrentForRequest(HttpCacheableRequest& request)
{
    auto url = request.url();
    if (!url)
        return false;
    int status = request.responseStatusCode();
    // Validators are compared only once the request is complete and has response headers.
    bool compareValidators = request.hasResponseHeaders() && request.complete();
    HttpHeaders response = compareValidators ? request.responseHeaders() : HttpHeaders();

    std::lock_guard lock(m_accessLock);
    auto stored = storedHeaders(*url);
    if (!stored || !pathToCachedResponseDataForURL(*url))
        return false;
    // A 304 confirms the stored entry without looking at validators or expiry.
    if (status == 304)
        return true;
    if (compareValidators) {
        // Etag and Last-Modified must each be in the new response and stored with the same string,
        // and a missing one on either side counts as changed. Stored names match without regard to
        // case, and the last match wins.
        for (const char* name : { "Etag", "Last-Modified" }) {
            const PropertyList* kept = nullptr;
            for (const auto& [storedName, value] : *stored) {
                if (equalsIgnoringAsciiCase(storedName, name))
                    kept = &value;
            }
            auto received = response.get(name);
            if (!received || !kept || !kept->isString() || kept->string() != *received)
                return false;
        }
    }
    if (m_shouldRespectCacheControlHeaders) {
        auto expiry = number(stored->find(expiresHeader));
        // Example: an expiry of now+30 is current and now-1 is stale, and an entry stored without
        // an expiry is never current here.
        return expiry && *expiry - Clock::now() >= 0;
    }
    return true;
}

bool HttpDownloadCache::canUseCachedDataForRequest(HttpCacheableRequest& request)
{
    int policy = request.cachePolicy();
    // NoRead overrides every other policy bit.
    if (policy & HttpCachePolicyNoRead)
        return false;
    // Nothing is loaded whether or not an entry exists; the request reports
    // the missing entry itself.
    if (policy & HttpCachePolicyNeverLoad)
        return true;
    auto url = request.url();
    if (!url)
        return false;
    std::lock_guard lock(m_accessLock);
    if (!pathToCachedResponseHeadersForURL(*url) || !pathToCachedResponseDataForURL(*url))
        return false;
    // PreferCached uses any entry that has both files, fresh or not.
    if (policy & HttpCachePolicyPreferCached)
        return true;
    // A completed request with the fallback bit may use any entry that has both files.
    if (request.complete() && (policy & HttpCachePolicyFallbackOnFailure))
        return true;
    // Without a revalidation bit, the entry is used only in the cases above.
    if (!(policy & (HttpCachePolicyRevalidateWhenStale | HttpCachePolicyRevalidateAlways)))
        return false;
    // Once the server has answered a revalidating request, only "not
    // modified" makes the stored copy the answer: a full response is newer
    // than anything stored, whatever the stored expiry says.
    if (request.hasResponseHeaders())
        return request.responseStatusCode() == 304 && isCachedDataCurrentForRequest(request);
    // Before the server answers, a revalidate-when-stale request uses a still-current entry, while
    // revalidate-always alone never does.
    if (policy & HttpCachePolicyRevalidateWhenStale)
        return isCachedDataCurrentForRequest(request);
    return false;
}

ErrorOr<void> HttpDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy)
{
    std::lock_guard lock(m_accessLock);
    if (!m_storagePath)
        return {};
    std::string folder = *m_storagePath + "/" + (storagePolicy == HttpCacheStorageSession ? sessionCacheFolder : permanentCacheFolder);
    struct stat status { };
    // A missing store is already empty.
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};

    // Entries are listed in full before any removal, so removing them does not disturb the
    // directory iteration.
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error)
        return HttpCacheError::failedToTraverseCacheDirectory(folder, error.value());
    for (const auto& entry : entries) {
        // Removal stops at the first failure and leaves the later entries in place.
        std::filesystem::remove_all(entry, error);
        if (error)
            return HttpCacheError::failedToRemoveCacheFile(folder, error.value());
    }
    return {};
}

}
