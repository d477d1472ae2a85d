/*
 * Exercises HttpRequest with an HttpDownloadCache stored under a temporary folder, against a cache
 * server whose "REQ" log lines show which loads actually reached the network. Each test fetches
 * through cachedRequest and fetch, then checks the body, didUseCachedResponse, the delegate's
 * counts and the number of logged requests per path, which together tell a cache hit from a
 * network load. SetUp must give the cache its storage path before any request runs. TearDown
 * clears the static default cache so that a cache set by one test cannot reach later tests once
 * this fixture's m_cache is destroyed.
 */
#include <filesystem>
#include <memory>
#include <string>

#include "support/RequestFixture.h"
#include "support/NetworkThreadEnvironment.h"
#include "http/HttpCacheError.h"
#include "http/HttpCachePolicy.h"
#include "http/HttpDownloadCache.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

namespace fs = std::filesystem;

// Requests with a download cache in a temporary folder, against the cache
// test server.
class RequestCache : public RequestTest {
protected:
    // The folder path must be non-empty and the cache must accept its storage folder before the
    // server starts; m_markRequest then lets a test drop a /mark?k= marker into the server log.
    void SetUp() override
    {
        // An empty root would turn the cache folder into a path relative to the working directory,
        // so the test stops here.
        ASSERT_FALSE(m_root.empty());
        ASSERT_FALSE(m_cache.setStoragePath((m_root / "HttpRequestCache").string()).isError());
        startServer("cache_server.py");
        m_markRequest = [this](const std::string& mark) { TestServer::get(m_port, "/mark?k=" + mark); };
    }

    // setDefaultCache is static, shared by every request; without this reset a later test would
    // find a default cache pointing at this fixture's destroyed m_cache.
    void TearDown() override { HttpRequest::setDefaultCache(nullptr); }

    // HttpCachePolicyUnset leaves the choice to the cache; the first test shows that it resolves
    // to HttpCachePolicyRevalidateWhenStale.
    std::shared_ptr<HttpRequest> cachedRequest(const std::string& path, int policy = HttpCachePolicyUnset)
    {
        auto made = HttpRequest::requestWithURL(url(path), &m_cache, policy);
        made->setDelegate(&m_delegate);
        return made;
    }

    // Runs a request and answers its body; the test fails if it does not end.
    std::string fetch(const std::shared_ptr<HttpRequest>& request)
    {
        EXPECT_TRUE(runAsync(request));
        return request->responseData().value_or("<none>");
    }

    // The trailing space in the prefix keeps /doc/a from also matching /doc/ab; the logged path
    // has no query, so /doc/a?cc=... is counted under /doc/a.
    std::vector<std::string> requestsFor(const std::string& path)
    {
        serverLines("REQ ");
        std::vector<std::string> lines;
        for (const auto& line : m_server.linesStartingWith("REQ " + path + " "))
            lines.push_back(line);
        return lines;
    }

    // Declared before m_root because m_root's initializer reads it, and members initialize in
    // declaration order.
    TemporaryFolder m_folder { "montrelle-request-cache" };
    fs::path m_root = m_folder.fsPath();
    // Declared last, so it is destroyed before the folder it stores into.
    HttpDownloadCache m_cache;
};

// With max-age=600 (the query carries it percent-encoded), the second request is answered from
// disk with the stored status, ETag and 4-byte length, while the delegate still sees two finishes
// on the main thread.
TEST_F(RequestCache, AFreshStoredAnswerIsUsedWithoutTheNetwork)
{
    auto first = cachedRequest("/doc/a?cc=max-age%3D600");
    EXPECT_EQ(fetch(first), "a v1");
    EXPECT_FALSE(first->didUseCachedResponse());
    EXPECT_EQ(first->cachePolicy(), HttpCachePolicyRevalidateWhenStale) << "an unset policy takes the cache's default";

    auto second = cachedRequest("/doc/a?cc=max-age%3D600");
    EXPECT_EQ(fetch(second), "a v1");
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(second->responseHeaders().get("ETag"), "\"a-v1\"");
    EXPECT_EQ(second->contentLength(), 4u);
    EXPECT_TRUE(second->complete());
    EXPECT_EQ(second->originalURL(), url("/doc/a?cc=max-age%3D600"));
    EXPECT_EQ(m_delegate.finished, 2);
    EXPECT_EQ(m_delegate.failed, 0);
    EXPECT_TRUE(m_delegate.allOnMainThread);
    // One logged request means the second fetch never reached the network.
    EXPECT_EQ(requestsFor("/doc/a").size(), 1u);
}

// /doc/b gives no freshness, so the stored copy is already stale and the second fetch revalidates;
// the server answers 304 and the stored body and status are delivered.
TEST_F(RequestCache, AStaleEntryIsRevalidatedAndANotModifiedAnswerDeliversIt)
{
    EXPECT_EQ(fetch(cachedRequest("/doc/b")), "b v1");

    auto again = cachedRequest("/doc/b");
    EXPECT_EQ(fetch(again), "b v1");
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(again->responseStatusCode(), 200) << "the stored status, not the 304";
    EXPECT_EQ(m_delegate.finished, 2);

    auto requests = requestsFor("/doc/b");
    ASSERT_EQ(requests.size(), 2u);
    // The first load carries no validators; the revalidation sends the stored ETag and
    // Last-Modified as If-None-Match and If-Modified-Since.
    EXPECT_EQ(requests[0], "REQ /doc/b INM=- IMS=-");
    EXPECT_EQ(requests[1], "REQ /doc/b INM=\"b-v1\" IMS=Sun, 06 Nov 1994 08:49:37 GMT");
}

// RevalidateAlways goes to the network even though the entry is fresh; after /bump/c the server
// answers with a new version, which replaces the stored body, and PreferCached then serves that
// body without a third load.
TEST_F(RequestCache, UnderAlwaysRevalidateANewerAnswerIsDeliveredAndStored)
{
    EXPECT_EQ(fetch(cachedRequest("/doc/c?cc=max-age%3D600")), "c v1");
    TestServer::get(m_port, "/bump/c");

    auto revalidated = cachedRequest("/doc/c?cc=max-age%3D600", HttpCachePolicyRevalidateAlways);
    EXPECT_EQ(fetch(revalidated), "c v2");
    EXPECT_FALSE(revalidated->didUseCachedResponse());
    EXPECT_EQ(m_cache.cachedResponseDataForURL(url("/doc/c?cc=max-age%3D600")), "c v2");

    auto fromCache = cachedRequest("/doc/c?cc=max-age%3D600", HttpCachePolicyPreferCached);
    EXPECT_EQ(fetch(fromCache), "c v2");
    EXPECT_TRUE(fromCache->didUseCachedResponse());
    // Two loads: the first fetch and the forced revalidation; PreferCached added none.
    EXPECT_EQ(requestsFor("/doc/c").size(), 2u);
}

// The gzip answer is stored already inflated and without Content-Encoding, so serving it from the
// cache must not inflate it a second time.
TEST_F(RequestCache, ACompressedAnswerComesBackFromTheCacheInflatedOnce)
{
    // 40 copies of the 14-character phrase: 560 bytes, enough for compression to matter.
    const std::string text = [] {
        std::string repeated;
        for (int i = 0; i < 40; ++i)
            repeated += "inflated text ";
        return repeated;
    }();
    EXPECT_EQ(fetch(cachedRequest("/gzip")), text);
    auto stored = m_cache.cachedResponseHeadersForURL(url("/gzip"));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains("Content-Encoding"));
    EXPECT_EQ(m_cache.cachedResponseDataForURL(url("/gzip")), text);

    auto again = cachedRequest("/gzip");
    EXPECT_EQ(fetch(again), text);
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(requestsFor("/gzip").size(), 1u);
}

// NeverLoad with nothing stored fails in the cache's own error domain even with FallbackOnFailure,
// since there is nothing to fall back on; once a normal fetch has stored /doc/d, NeverLoad serves
// it without another load.
TEST_F(RequestCache, NeverLoadWithNothingStoredFailsWithoutTheNetwork)
{
    auto request = cachedRequest("/doc/d", HttpCachePolicyNeverLoad | HttpCachePolicyFallbackOnFailure);
    ASSERT_TRUE(runAsync(request));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->domain, HttpCacheErrorDomain);
    EXPECT_EQ(request->error()->code, HttpCacheNoCachedResponse);
    EXPECT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.finished, 0);
    // No logged request: the failure came from the cache alone.
    EXPECT_TRUE(requestsFor("/doc/d").empty());

    EXPECT_EQ(fetch(cachedRequest("/doc/d")), "d v1");
    auto stored = cachedRequest("/doc/d", HttpCachePolicyNeverLoad);
    EXPECT_EQ(fetch(stored), "d v1");
    EXPECT_TRUE(stored->didUseCachedResponse());
    EXPECT_EQ(requestsFor("/doc/d").size(), 1u);
}

// After the server stops, revalidating the stale entry fails at the network; with
// FallbackOnFailure the stored body is delivered with no error, and without it the failure reaches
// the delegate.
TEST_F(RequestCache, AFailedLoadFallsBackOnTheStoredAnswer)
{
    auto address = url("/doc/e");
    EXPECT_EQ(fetch(cachedRequest("/doc/e")), "e v1");
    // From here on every network load fails.
    m_server.stop();

    auto request = HttpRequest::requestWithURL(address, &m_cache, HttpCachePolicyRevalidateWhenStale | HttpCachePolicyFallbackOnFailure);
    request->setDelegate(&m_delegate);
    EXPECT_EQ(fetch(request), "e v1");
    EXPECT_FALSE(request->error());
    EXPECT_TRUE(request->didUseCachedResponse());
    EXPECT_EQ(m_delegate.failed, 0);
    // Two finishes: the first fetch and the fallback; the fallback counts as a success, not a
    // failure.
    EXPECT_EQ(m_delegate.finished, 2);

    auto withoutFallback = HttpRequest::requestWithURL(address, &m_cache, HttpCachePolicyRevalidateWhenStale);
    withoutFallback->setDelegate(&m_delegate);
    ASSERT_TRUE(runAsync(withoutFallback));
    EXPECT_TRUE(withoutFallback->error());
    EXPECT_EQ(m_delegate.failed, 1);
}

// The 301 at /moved/h is stored under its own URL, so the second request follows it from the cache
// to the fresh /doc/h entry, with redirectCount still 1 and one network load each for the redirect
// and its target.
TEST_F(RequestCache, AStoredRedirectIsFollowedFromTheCache)
{
    auto first = cachedRequest("/moved/h");
    EXPECT_EQ(fetch(first), "h v1");
    EXPECT_EQ(first->url(), url("/doc/h?cc=max-age%3D600"));
    auto stored = m_cache.cachedResponseForURL(url("/moved/h"), true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->statusCode, 301);

    auto again = cachedRequest("/moved/h");
    EXPECT_EQ(fetch(again), "h v1");
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(again->url(), url("/doc/h?cc=max-age%3D600"));
    EXPECT_EQ(again->redirectCount(), 1);
    EXPECT_EQ(requestsFor("/moved/h").size(), 1u);
    EXPECT_EQ(requestsFor("/doc/h").size(), 1u);
}

// A cancel while the load is in flight must end with the cancel error, not with the stored copy,
// even though FallbackOnFailure is set.
TEST_F(RequestCache, ACancelledRequestIsNotAnsweredFromTheCache)
{
    EXPECT_EQ(fetch(cachedRequest("/hang/g")), "g");

    auto request = cachedRequest("/hang/g", HttpCachePolicyRevalidateWhenStale | HttpCachePolicyFallbackOnFailure);
    request->startAsynchronous();
    // The server logs "HANG g" while it holds the answer, so the cancel is sure to land mid-load.
    ASSERT_TRUE(m_server.waitForLine("HANG g"));
    request->cancel();
    ASSERT_TRUE(waitUntilFinished(request));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, HttpRequestCancelledErrorType);
    EXPECT_FALSE(request->didUseCachedResponse());
    // Only the first fetch finished.
    EXPECT_EQ(m_delegate.finished, 1);
}

// Requests made through request() without naming a cache pick up the default one; POST bypasses
// it, clearSession empties it, and after setDefaultCache(nullptr) new requests carry no cache.
TEST_F(RequestCache, TheDefaultCacheServesNewRequestsAndClearingTheSessionEmptiesIt)
{
    HttpRequest::setDefaultCache(&m_cache);
    EXPECT_EQ(HttpRequest::defaultCache(), &m_cache);
    auto first = request("/doc/f?cc=max-age%3D600");
    EXPECT_EQ(first->downloadCache(), &m_cache);
    EXPECT_EQ(fetch(first), "f v1");
    EXPECT_TRUE(m_cache.cachedResponseDataForURL(url("/doc/f?cc=max-age%3D600")));

    // A POST never uses the cache, even with one given.
    auto post = request("/doc/f?cc=max-age%3D600");
    post->setRequestMethod("POST");
    ASSERT_TRUE(runAsync(post));
    EXPECT_FALSE(post->didUseCachedResponse());

    HttpRequest::clearSession();
    EXPECT_FALSE(m_cache.cachedResponseDataForURL(url("/doc/f?cc=max-age%3D600")));
    HttpRequest::setDefaultCache(nullptr);
    EXPECT_EQ(request("/doc/f")->downloadCache(), nullptr);
}

}
}
