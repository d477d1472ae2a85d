/*
 * Checks HttpDownloadCache's entry format and its decisions. Each URL maps to a .cachedheaders XML
 * property list named by the upper-case MD5 of the URL, next to a body file whose extension comes
 * from the URL, in the session or permanent store. Tests drive the cache with FakeRequest objects
 * through storing, canUseCachedDataForRequest, conditionalHeadersForRequest,
 * updateExpiryForRequest and the lookups. The fixture clock `now` is moved forward to cross
 * expiries. Other cases cover which answers may be kept, compressed and downloaded bodies, failed
 * writes, and stored headers that cannot be sent.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CacheTestSupport.h"
#include "http/HttpCachePolicy.h"
#include "platform/archive/PropertyList.h"
#include "support/ChildProcess.h"

using namespace montrelle;
using namespace montrelle::test;

namespace {

// Runs a Python program with arguments; answers its exit status and output.
std::pair<int, std::string> runPython(const std::string& program, const std::vector<std::string>& arguments)
{
    // The script file name carries the process id, so test processes running side by side do not
    // share a script; it is removed once the run ends.
    std::string scriptPath = (fs::temp_directory_path() / ("montrelle-cache-check-" + std::to_string(getpid()) + ".py")).string();
    writeText(scriptPath, program);
    std::string command = "python3 '" + scriptPath + "'";
    for (const auto& argument : arguments)
        command += " '" + argument + "'";
    // Standard error joins the output, so a failing Python assert shows up in the test's failure
    // message.
    command += " 2>&1";
    auto run = test::runShell(command);
    fs::remove(scriptPath);
    return { run.status, run.output };
}

// Collects every entry that is not a directory, recursing into subfolders, so tests can count
// files and check where each one landed.
std::vector<fs::path> filesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory())
            files.push_back(entry.path());
    }
    return files;
}

}

TEST_F(CacheTest, FirstStoreWritesAPropertyListNamedAfterTheMD5OfTheURL)
{
    std::string address = "http://example.com/photos/index.php?id=7";
    store(address, { { "Content-Type", "text/html" }, { "Etag", "\"v1\"" }, { "Cache-Control", "max-age=60" } }, "<p>hello</p>");

    // Exactly two files are written: the headers and the body.
    auto files = filesBelow(storage);
    ASSERT_EQ(files.size(), 2u);
    auto key = *HttpDownloadCache::keyForURL(url(address));
    fs::path headers = sessionStore() / (key + ".cachedheaders");
    EXPECT_TRUE(fs::exists(headers));
    // The last segment ends in ".php", which gives the body file the extension html.
    EXPECT_EQ(readText(sessionStore() / (key + ".html")), "<p>hello</p>");

    // Read back by another program, as anything reading the store would.
    auto [status, output] = runPython(R"(
import hashlib, os, plistlib, sys
path, url, expires = sys.argv[1], sys.argv[2], float(sys.argv[3])
name = os.path.basename(path)
assert name == hashlib.md5(url.encode()).hexdigest().upper() + ".cachedheaders", name
with open(path, "rb") as f:
    assert f.read(5) == b"<?xml", "not an XML property list"
with open(path, "rb") as f:
    d = plistlib.load(f)
assert d["Content-Type"] == "text/html", d
assert d["Etag"] == '"v1"', d
assert d["Cache-Control"] == "max-age=60", d
code = d["X-HttpRequest-Response-Status-Code"]
assert type(code) is int and code == 200, repr(code)
exp = d["X-HttpRequest-Expires"]
assert type(exp) is float and exp == expires, repr(exp)
assert len(d) == 5, d
print("ok")
)",
        { headers.string(), address, std::to_string(now.load() + 60) });
    // The script checks several things: the file name is the upper-case MD5 of the URL; the file
    // is XML; the three headers are stored as strings; the status is an integer 200; the expiry is
    // a float equal to now + 60; and there are exactly five keys.
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "ok\n");
}

TEST(HttpDownloadCacheKeys, URLsShareAnEntryOnlyWhenTheyDifferByOneTrailingSlash)
{
    // The expected keys are compared exactly as given.
    auto key = [](const char* text) { return *HttpDownloadCache::keyForURL(*Url::parse(text)); };
    EXPECT_EQ(key("http://example.com"), "A9B9F04336CE0181A08E774E01113B31");
    // Only one trailing slash is dropped, so "/a//" keeps its own key. Query and fragment both
    // stay part of the key.
    EXPECT_EQ(key("http://example.com/"), key("http://example.com"));
    EXPECT_EQ(key("http://example.com/photos/index.php"), "F79EA296684A1860FCD40ED0B3128974");
    EXPECT_EQ(key("http://example.com/a/"), key("http://example.com/a"));
    EXPECT_NE(key("http://example.com/a//"), key("http://example.com/a"));
    EXPECT_NE(key("http://example.com/a?x=1"), key("http://example.com/a?x=2"));
    EXPECT_NE(key("http://example.com/a#top"), key("http://example.com/a"));
}

TEST(HttpDownloadCacheKeys, TheBodyFileTakesThePlainExtensionOfTheLastSegment)
{
    struct Case {
        const char* url;
        const char* extension;
    };
    // The extension is what follows the last dot of the last path segment. The query and a single
    // trailing slash are ignored. php and CGI in any case become html, while other extensions keep
    // their case. A hyphen, a percent escape, an empty part or more than 16 characters gives html,
    // as does no dot at all. "a%2F..%2Fevil.sh" still gives "sh" because its last dot precedes
    // "sh".
    const Case cases[] = {
        { "http://example.com/index.php", "html" },
        { "http://example.com/run.CGI", "html" },
        { "http://example.com/photos/image.JPG", "JPG" },
        { "http://example.com/", "html" },
        { "http://example.com", "html" },
        { "http://example.com/photo.png/", "png" },
        { "http://example.com/archive.tar.gz?x=.php", "gz" },
        { "http://example.com/dir.d/file", "html" },
        { "http://example.com/a.%2F..%2F..%2Fescape", "html" },
        { "http://example.com/a%2F..%2Fevil.sh", "sh" },
        { "http://example.com/a.b%00c", "html" },
        { "http://example.com/a.jp-g", "html" },
        { "http://example.com/a.", "html" },
        { "http://example.com/..", "html" },
        { "http://example.com/a.abcdefghijklmnop", "abcdefghijklmnop" },
        { "http://example.com/a.abcdefghijklmnopq", "html" },
        { "http://example.com/a.%C3%A9", "html" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpDownloadCache::dataExtensionForURL(*Url::parse(c.url)), c.extension) << c.url;
}

TEST_F(CacheTest, EscapedDotSegmentsInTheURLStillWriteInsideTheStore)
{
    // Each address packs percent-escaped slashes and dot segments into its path.
    const char* addresses[] = {
        "http://example.com/a.%2F..%2F..%2F..%2Fescape",
        "http://example.com/%2F..%2F..%2F..%2Fevil.sh",
        "http://example.com/x/..%2F..%2F..%2Fpasswd.%2F..%2F..",
    };
    for (const char* address : addresses)
        store(address, {}, "body");

    // Each address yields two files, and every one lies directly in SessionStore, nowhere above or
    // beside it. Each body still reads back.
    auto files = filesBelow(root);
    EXPECT_EQ(files.size(), 2 * std::size(addresses));
    for (const auto& file : files)
        EXPECT_EQ(file.parent_path(), sessionStore()) << file;
    for (const char* address : addresses)
        EXPECT_EQ(storedBody(address), "body") << address;
}

TEST_F(CacheTest, AnEntryIsFreshUntilItsExpiryThenRevalidatedByANotModifiedAnswer)
{
    std::string address = "http://example.com/photo.jpg";
    store(address, { { "Cache-Control", "public, max-age=60" }, { "ETag", "\"abc\"" }, { "Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT" } }, "jpeg");

    FakeRequest fresh(address);
    fresh.policy = HttpCachePolicyRevalidateWhenStale;
    // Sixty seconds on, now equals the stored expiry and the entry still counts as fresh; one
    // second later it is stale.
    now = now + 60;
    EXPECT_TRUE(cache.canUseCachedDataForRequest(fresh)) << "an expiry equal to now is still current";

    now = now + 1;
    FakeRequest stale(address);
    stale.policy = HttpCachePolicyRevalidateWhenStale;
    EXPECT_FALSE(cache.canUseCachedDataForRequest(stale));
    // A stale entry yields If-None-Match from its ETag and If-Modified-Since from its
    // Last-Modified, and no other header.
    auto conditional = cache.conditionalHeadersForRequest(stale);
    EXPECT_EQ(conditional.get("If-None-Match"), "\"abc\"");
    EXPECT_EQ(conditional.get("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(conditional.size(), 2u);

    // The server says nothing changed and grants another hour.
    stale.status = 304;
    // A 304 makes the stored copy usable. The update then takes the 304's max-age=3600 and stores
    // the expiry as now + 3600 in whole seconds, while the stored status stays 200.
    stale.hasHeaders = true;
    ASSERT_FALSE(stale.headers.set("Cache-Control", "max-age=3600").isError());
    EXPECT_TRUE(cache.canUseCachedDataForRequest(stale));
    cache.updateExpiryForRequest(stale, stale.secondsToCache());
    auto response = cache.cachedResponseForURL(url(address), true);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->data, "jpeg");
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_EQ(response->headers.get(HttpDownloadCache::expiresHeader), std::to_string(static_cast<long long>(now.load() + 3600)));

    // Another 3600 seconds puts now exactly on the new expiry, which is still fresh.
    now = now + 3600;
    FakeRequest later(address);
    later.policy = HttpCachePolicyRevalidateWhenStale;
    EXPECT_TRUE(cache.canUseCachedDataForRequest(later));
}

TEST_F(CacheTest, AFullAnswerToARevalidatingRequestReplacesTheStoredCopy)
{
    for (int policy : { int(HttpCachePolicyRevalidateAlways), int(HttpCachePolicyRevalidateWhenStale) }) {
        SCOPED_TRACE(policy);
        std::string address = "http://example.com/feed" + std::to_string(policy);
        // Still fresh by its own lifetime, yet the server has something newer.
        store(address, { { "Cache-Control", "max-age=600" }, { "Etag", "\"old\"" } }, "old");
        // For RevalidateAlways the entry is only 10 seconds old and still fresh; for
        // RevalidateWhenStale it is 601 seconds old, past its 600. Both must reach the server with
        // If-None-Match.
        now = now + (policy == HttpCachePolicyRevalidateWhenStale ? 601 : 10);

        FakeRequest request(address);
        request.policy = policy;
        EXPECT_FALSE(cache.canUseCachedDataForRequest(request)) << "the request must reach the server";
        EXPECT_EQ(cache.conditionalHeadersForRequest(request).get("If-None-Match"), "\"old\"");

        // Headers of a 200 arrive: the stored copy must not be used instead.
        request.status = 200;
        // Once a 200's headers are in, the stored copy is refused even though the request is not
        // complete yet.
        request.hasHeaders = true;
        ASSERT_FALSE(request.headers.set("Cache-Control", "max-age=600").isError());
        ASSERT_FALSE(request.headers.set("Etag", "\"new\"").isError());
        EXPECT_FALSE(cache.canUseCachedDataForRequest(request));

        request.body = "new";
        request.isComplete = true;
        // Storing the completed 200 replaces both the body and the Etag.
        cache.storeResponseForRequest(request, 0);
        EXPECT_EQ(storedBody(address), "new");
        EXPECT_EQ(cache.cachedResponseHeadersForURL(url(address))->get("Etag"), "\"new\"");
    }
}

TEST_F(CacheTest, OnlyStorableAnswersThatTheServerAllowsAreKept)
{
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        bool stored;
    };
    const std::vector<Case> cases = {
        { "ok", 200, {}, true },
        { "moved", 301, { { "Location", "/b" } }, true },
        { "found", 302, {}, true },
        { "see other", 303, {}, true },
        { "temporary redirect", 307, {}, true },
        { "not modified", 304, {}, false },
        { "not found", 404, {}, false },
        { "server error", 500, {}, false },
        { "no-store", 200, { { "Cache-Control", "no-store" } }, false },
        { "no-store among directives", 200, { { "Cache-Control", "no-store, max-age=0" } }, false },
        { "no-store in capitals, last", 200, { { "Cache-Control", "private, NO-STORE" } }, false },
        { "no-store in a quoted value is no directive", 200, { { "Cache-Control", "community=\"no-store, x\"" } }, true },
        { "no-cache is kept for revalidation", 200, { { "Cache-Control", "no-cache" } }, true },
        { "pragma no-cache is kept for revalidation", 200, { { "Pragma", "no-cache" } }, true },
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets its own URL, so one row cannot overwrite another.
        std::string address = "http://example.com/" + std::to_string(n++);
        FakeRequest request(address);
        request.answered(c.status, c.headers, "body");
        cache.storeResponseForRequest(request, 0);
        EXPECT_EQ(storedBody(address).has_value(), c.stored) << c.name;
    }

    FakeRequest failed("http://example.com/failed");
    // A request with an error, one with the NoWrite policy, and one without headers each leave no
    // headers file.
    failed.answered(200, {}, "body").failure = Error("x", 1, "lost");
    FakeRequest noWrite("http://example.com/no-write");
    noWrite.answered(200, {}, "body").policy = HttpCachePolicyNoWrite;
    FakeRequest headerless("http://example.com/headerless");
    headerless.answered(200, {}, "body").hasHeaders = false;
    for (auto* request : { &failed, &noWrite, &headerless }) {
        cache.storeResponseForRequest(*request, 0);
        EXPECT_FALSE(cache.pathToCachedResponseHeadersForURL(*request->url())) << request->url()->toString();
    }
}

TEST_F(CacheTest, NoStoreIsKeptWhenCacheControlIsNotRespected)
{
    // With Cache-Control ignored, a no-store answer is kept, and an entry without a lifetime
    // counts as current.
    cache.setShouldRespectCacheControlHeaders(false);
    store("http://example.com/a", { { "Cache-Control", "no-store" } }, "kept");
    FakeRequest request("http://example.com/a");
    request.policy = HttpCachePolicyRevalidateWhenStale;
    EXPECT_EQ(storedBody("http://example.com/a"), "kept");
    EXPECT_TRUE(cache.canUseCachedDataForRequest(request)) << "without a lifetime an entry is current when headers are not respected";
}

TEST_F(CacheTest, NoCacheAnswersAreStoredWithoutALifetimeSoEveryUseRevalidates)
{
    const std::vector<std::pair<std::string, std::string>> variants[] = {
        { { "Cache-Control", "no-cache, max-age=600" } },
        { { "Cache-Control", "max-age=600" }, { "Pragma", "no-cache" } },
    };
    for (const auto& headers : variants) {
        SCOPED_TRACE(headers.front().second);
        // Each variant starts from no stored entry.
        cache.removeCachedDataForURL(url("http://example.com/news"));
        FakeRequest request("http://example.com/news");
        request.answered(200, headers, "news").seconds = 600;
        cache.storeResponseForRequest(request, request.secondsToCache());

        auto stored = cache.cachedResponseHeadersForURL(url("http://example.com/news"));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->contains(HttpDownloadCache::expiresHeader));
        FakeRequest next("http://example.com/news");
        next.policy = HttpCachePolicyRevalidateWhenStale;
        EXPECT_FALSE(cache.canUseCachedDataForRequest(next));

        // A 304 that still says no-cache makes the copy usable once, and
        // gives it no lifetime.
        next.status = 304;
        next.hasHeaders = true;
        // The 304 repeats the no-cache headers. The copy answers this one request, yet the update
        // with 600 seconds still writes no lifetime.
        next.headers = request.headers;
        EXPECT_TRUE(cache.canUseCachedDataForRequest(next));
        cache.updateExpiryForRequest(next, 600);
        EXPECT_FALSE(cache.cachedResponseHeadersForURL(url("http://example.com/news"))->contains(HttpDownloadCache::expiresHeader));
    }
}

TEST_F(CacheTest, ACompressedAnswerIsStoredInflatedWithoutItsContentEncoding)
{
    FakeRequest request("http://example.com/data.json");
    // The engine hands over the body already inflated.
    request.answered(200, { { "Content-Type", "application/json" }, { "Content-Encoding", "gzip" }, { "Vary", "Accept-Encoding" } }, "{\"a\":1}");
    // The body is stored as handed over, with Content-Encoding gzip dropped and Vary kept.
    cache.storeResponseForRequest(request, 0);

    auto response = cache.cachedResponseForURL(url("http://example.com/data.json"), true);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->data, "{\"a\":1}");
    EXPECT_FALSE(response->headers.contains("Content-Encoding"));
    EXPECT_EQ(response->headers.get("Vary"), "Accept-Encoding");

    FakeRequest identity("http://example.com/plain.txt");
    // An identity Content-Encoding is kept.
    identity.answered(200, { { "Content-Encoding", "identity" } }, "plain");
    cache.storeResponseForRequest(identity, 0);
    EXPECT_EQ(cache.cachedResponseHeadersForURL(url("http://example.com/plain.txt"))->get("Content-Encoding"), "identity");
}

TEST_F(CacheTest, ADownloadedFileIsCopiedIntoTheStore)
{
    // A 200'000-byte file stands in as the downloaded body; it is copied into the store rather
    // than moved.
    fs::path downloaded = root / "download.bin";
    writeText(downloaded, std::string(200'000, 'x'));
    FakeRequest request("http://example.com/big.bin");
    // What the request kept in memory is not the body then.
    request.answered(200, {}, std::string()).download = downloaded.string();
    cache.storeResponseForRequest(request, 0);

    EXPECT_EQ(storedBody("http://example.com/big.bin"), std::string(200'000, 'x'));
    EXPECT_TRUE(fs::exists(downloaded)) << "the caller's file stays where it is";
}

TEST_F(CacheTest, AFailedWriteNeverPairsNewHeadersWithAnOldBody)
{
    std::string address = "http://example.com/page";
    store(address, { { "Etag", "\"1\"" } }, "first");
    // Both paths are kept so the files can be replaced by blocking folders below.
    auto dataPath = *cache.pathToCachedResponseDataForURL(url(address));
    auto headersPath = *cache.pathToCachedResponseHeadersForURL(url(address));

    // The body cannot be replaced: the old entry stays whole.
    fs::remove(dataPath);
    // A non-empty folder at the body path makes the body write fail. The old headers, Etag "1",
    // stay, but without a readable body no entry is served.
    fs::create_directory(dataPath);
    writeText(fs::path(dataPath) / "blocker", "");
    store(address, { { "Etag", "\"2\"" } }, "second");
    EXPECT_EQ(cache.cachedResponseHeadersForURL(url(address))->get("Etag"), "\"1\"");
    EXPECT_FALSE(cache.cachedResponseForURL(url(address), true)) << "a folder is no body";
    fs::remove_all(dataPath);
    // The body is put back so the next step starts from a whole entry.
    writeText(dataPath, "first");

    // The headers cannot be replaced after the body was: the entry goes
    // rather than serving the new body under the old headers.
    fs::remove(headersPath);
    // Now the headers path is blocked. The body has already been written, so the body file must be
    // gone and nothing served.
    fs::create_directory(headersPath);
    writeText(fs::path(headersPath) / "blocker", "");
    store(address, { { "Etag", "\"3\"" } }, "third");
    EXPECT_FALSE(fs::exists(dataPath));
    EXPECT_FALSE(cache.cachedResponseForURL(url(address), true));

    // Dot-named files would be temporary files from the failed writes; none may remain.
    for (const auto& file : filesBelow(sessionStore()))
        EXPECT_NE(file.filename().string().front(), '.') << "temporary file left behind: " << file;
}

TEST_F(CacheTest, CurrentnessComparesValidatorsOfACompleteAnswerAndTheStoredExpiry)
{
    std::string address = "http://example.com/v";
    // Stored without Cache-Control, so the entry has no expiry.
    store(address, { { "Etag", "\"e\"" }, { "Last-Modified", "Mon, 07 Nov 1994 08:00:00 GMT" } }, "v");

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> response;
        bool respect;
        bool current;
    };
    // With headers not respected, a complete answer whose Etag and Last-Modified both match the
    // stored ones makes the copy current; a different Etag or a missing Last-Modified does not.
    // When headers are respected, matching validators alone are not enough without a stored
    // expiry.
    const std::vector<Case> cases = {
        { "same validators, headers not respected", { { "Etag", "\"e\"" }, { "Last-Modified", "Mon, 07 Nov 1994 08:00:00 GMT" } }, false, true },
        { "same validators but no stored expiry", { { "Etag", "\"e\"" }, { "Last-Modified", "Mon, 07 Nov 1994 08:00:00 GMT" } }, true, false },
        { "other Etag", { { "Etag", "\"f\"" }, { "Last-Modified", "Mon, 07 Nov 1994 08:00:00 GMT" } }, false, false },
        { "Last-Modified missing", { { "Etag", "\"e\"" } }, false, false },
    };
    for (const auto& c : cases) {
        cache.setShouldRespectCacheControlHeaders(c.respect);
        FakeRequest request(address);
        request.answered(200, c.response, "v");
        EXPECT_EQ(cache.isCachedDataCurrentForRequest(request), c.current) << c.name;
    }

    cache.setShouldRespectCacheControlHeaders(true);
    FakeRequest notModified(address);
    notModified.status = 304;
    // A 304 counts as current only where an entry exists for its URL.
    EXPECT_TRUE(cache.isCachedDataCurrentForRequest(notModified));
    FakeRequest elsewhere("http://example.com/never-stored");
    elsewhere.status = 304;
    EXPECT_FALSE(cache.isCachedDataCurrentForRequest(elsewhere));
}

TEST_F(CacheTest, EachPolicyDecidesWhetherTheStoredCopyAnswers)
{
    store("http://example.com/fresh", { { "Cache-Control", "max-age=600" } }, "fresh");
    store("http://example.com/stale", { { "Cache-Control", "max-age=1" } }, "stale");
    // After 100 seconds, "fresh" (max-age=600) is within its lifetime and "stale" (max-age=1) is
    // past it.
    now = now + 100;

    struct Case {
        const char* name;
        const char* url;
        int policy;
        bool failedAndComplete;
        bool usable;
    };
    // NoRead wins over PreferCached. NeverLoad answers yes even with nothing stored.
    // FallbackOnFailure helps only after a completed request failed and an entry exists. With no
    // policy bit, the stored copy is not used.
    const Case cases[] = {
        { "no-read beats prefer-cached", "fresh", HttpCachePolicyNoRead | HttpCachePolicyPreferCached, false, false },
        { "never-load with an entry", "stale", HttpCachePolicyNeverLoad, false, true },
        { "never-load without one", "missing", HttpCachePolicyNeverLoad, false, true },
        { "prefer-cached, stale", "stale", HttpCachePolicyPreferCached, false, true },
        { "prefer-cached, nothing stored", "missing", HttpCachePolicyPreferCached, false, false },
        { "revalidate when stale, fresh", "fresh", HttpCachePolicyRevalidateWhenStale, false, true },
        { "revalidate when stale, stale", "stale", HttpCachePolicyRevalidateWhenStale, false, false },
        { "revalidate always, fresh", "fresh", HttpCachePolicyRevalidateAlways, false, false },
        { "fallback after a failure", "stale", HttpCachePolicyFallbackOnFailure | HttpCachePolicyRevalidateWhenStale, true, true },
        { "fallback before the request ran", "stale", HttpCachePolicyFallbackOnFailure | HttpCachePolicyRevalidateWhenStale, false, false },
        { "fallback, nothing stored", "missing", HttpCachePolicyFallbackOnFailure, true, false },
        { "no policy bit", "fresh", 0, false, false },
    };
    for (const auto& c : cases) {
        FakeRequest request(std::string("http://example.com/") + c.url);
        request.policy = c.policy;
        if (c.failedAndComplete) {
            request.isComplete = true;
            request.failure = Error("x", 1, "connection failure");
        }
        EXPECT_EQ(cache.canUseCachedDataForRequest(request), c.usable) << c.name;
    }
}

TEST_F(CacheTest, UpdatingTheExpiryTouchesOnlyTheEntryOfTheRequestsStore)
{
    std::string address = "http://example.com/p";
    // The entry lives in the permanent store with max-age=10.
    store(address, { { "Cache-Control", "max-age=10" } }, "p", HttpCacheStoragePermanent);
    auto before = readText(*cache.pathToCachedResponseHeadersForURL(url(address)));

    FakeRequest sessionRequest(address);
    sessionRequest.answered(304, { { "Cache-Control", "max-age=999" } }, std::nullopt);
    now = now + 50;
    // While the request's storage policy is not permanent, the update leaves the permanent headers
    // file byte for byte unchanged.
    cache.updateExpiryForRequest(sessionRequest, 0);
    EXPECT_EQ(readText(*cache.pathToCachedResponseHeadersForURL(url(address))), before);

    sessionRequest.storagePolicy = HttpCacheStoragePermanent;
    cache.updateExpiryForRequest(sessionRequest, 0);
    // Once the policy is permanent, the 304's max-age=999 sets the expiry to now + 999 in whole
    // seconds, even though 0 was passed in.
    EXPECT_EQ(cache.cachedResponseHeadersForURL(url(address))->get(HttpDownloadCache::expiresHeader), std::to_string(static_cast<long long>(now.load() + 999)));
}

TEST_F(CacheTest, RemovingAnEntryRemovesBothFilesWhereverTheyAre)
{
    store("http://example.com/a.png", {}, "a", HttpCacheStoragePermanent);
    store("http://example.com/b.png", {}, "b");
    // The trailing slash maps to the same key as a.png in the permanent store. Removing by request
    // clears b.png from the session store, leaving no file at all.
    cache.removeCachedDataForURL(url("http://example.com/a.png/"));
    FakeRequest b("http://example.com/b.png");
    cache.removeCachedDataForRequest(b);
    EXPECT_TRUE(filesBelow(storage).empty());
}

TEST_F(CacheTest, StoredHeadersThatCouldNotTravelInAResponseAreLeftOut)
{
    std::string address = "http://example.com/h";
    store(address, { { "X-Kept", "yes" } }, "h");
    // A hand-written headers file holding a name with a space, a value containing CR LF, an array
    // value and a status code of 203.
    PropertyList::Dictionary hostile;
    hostile.set("X-Kept", "yes");
    hostile.set("Bad Name", "x");
    hostile.set("X-Injected", "a\r\nSet-Cookie: evil=1");
    hostile.set("X-Array", PropertyList(PropertyList::Array {}));
    hostile.set(HttpDownloadCache::statusCodeHeader, int64_t(203));
    auto bytes = PropertyList(hostile).write(PropertyList::Format::XML);
    ASSERT_FALSE(bytes.isError());
    writeText(*cache.pathToCachedResponseHeadersForURL(url(address)), std::string(bytes->begin(), bytes->end()));

    // Passing false returns no body. The status comes from the status-code key, and only two
    // headers remain, X-Kept among them.
    auto response = cache.cachedResponseForURL(url(address), false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 203);
    EXPECT_EQ(response->headers.size(), 2u);
    EXPECT_EQ(response->headers.get("X-Kept"), "yes");
    EXPECT_FALSE(response->data);

    // A headers file that does not parse gives neither headers nor a response.
    writeText(*cache.pathToCachedResponseHeadersForURL(url(address)), "not a property list");
    EXPECT_FALSE(cache.cachedResponseHeadersForURL(url(address)));
    EXPECT_FALSE(cache.cachedResponseForURL(url(address), true));
}
