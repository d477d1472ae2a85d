/*
 * Shared support for cache tests: FakeRequest implements HttpCacheableRequest through public
 * fields that a test sets directly, and CacheTest gives each test an HttpDownloadCache under a
 * fresh temporary folder, with Clock reading an atomic time the test moves. store builds a
 * complete 200 answer and passes it to the cache; storedBody reads the body back through
 * cachedResponseForURL. readText and writeText let tests read or rewrite the files under the
 * session and permanent store folders.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/HttpCacheableRequest.h"
#include "http/HttpDownloadCache.h"
#include "platform/core/Clock.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {

namespace fs = std::filesystem;

// A request as the cache sees it, set field by field.
class FakeRequest final : public HttpCacheableRequest {
public:
    // The text must parse as a URL, as the result is dereferenced at once.
    explicit FakeRequest(const std::string& url)
        : m_url(*Url::parse(url))
    {
    }

    std::optional<Url> url() override { return m_url; }
    int cachePolicy() override { return policy; }
    int cacheStoragePolicy() override { return storagePolicy; }
    double secondsToCache() override { return seconds; }
    std::optional<Error> error() override { return failure; }
    bool complete() override { return isComplete; }
    bool hasResponseHeaders() override { return hasHeaders; }
    HttpHeaders responseHeaders() override { return headers; }
    int responseStatusCode() override { return status; }
    std::optional<std::string> responseData() override { return body; }
    // Any Content-Encoding value containing "gzip", such as "x-gzip", counts as compressed.
    bool isResponseCompressed() override
    {
        auto encoding = headers.get("Content-Encoding");
        return encoding && encoding->find("gzip") != std::string::npos;
    }
    std::string downloadDestinationPath() override { return download; }

    // A complete answer with these headers and body.
    FakeRequest& answered(int code, const std::vector<std::pair<std::string, std::string>>& fields, std::optional<std::string> data)
    {
        status = code;
        hasHeaders = true;
        isComplete = true;
        headers = {};
        for (const auto& [name, value] : fields)
            EXPECT_FALSE(headers.set(name, value).isError());
        body = std::move(data);
        return *this;
    }

    std::optional<Url> m_url;
    int policy = 0;
    int storagePolicy = 0;
    double seconds = 0;
    std::optional<Error> failure;
    bool isComplete = false;
    bool hasHeaders = false;
    HttpHeaders headers;
    int status = 0;
    std::optional<std::string> body;
    std::string download;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// Truncates any existing file before writing.
inline void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A cache in a fresh temporary folder, and a clock the test moves.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root.empty());
        storage = root / "HttpRequestCache";
        // The cache then sees the value of now as the current time.
        Clock::setSource([this] { return now.load(); });
        ASSERT_FALSE(cache.setStoragePath(storage.string()).isError());
    }

    // Restores the default clock source so later tests are unaffected.
    void TearDown() override { Clock::setSource({}); }

    fs::path sessionStore() const { return storage / HttpDownloadCache::sessionCacheFolder; }
    fs::path permanentStore() const { return storage / HttpDownloadCache::permanentCacheFolder; }

    static Url url(const std::string& text) { return *Url::parse(text); }

    // Stores a 200 answer for url with these headers and body.
    void store(const std::string& address, const std::vector<std::pair<std::string, std::string>>& fields, const std::string& body, int storagePolicy = 0)
    {
        FakeRequest request(address);
        request.storagePolicy = storagePolicy;
        request.answered(200, fields, body);
        cache.storeResponseForRequest(request, 0);
    }

    std::optional<std::string> storedBody(const std::string& address)
    {
        auto response = cache.cachedResponseForURL(url(address), true);
        return response ? response->data : std::nullopt;
    }

    // First, so that the folder goes after the cache kept in it.
    TemporaryFolder m_folder { "montrelle-cache" };
    fs::path root = m_folder.fsPath();
    fs::path storage;
    // Starts at 1,000,000; tests advance it to age stored responses.
    std::atomic<double> now = 1'000'000;
    HttpDownloadCache cache;
};

}
