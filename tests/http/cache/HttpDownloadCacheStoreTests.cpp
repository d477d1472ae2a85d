/*
 * Exercises HttpDownloadCache's folder layout through the CacheTest fixture: a storage path
 * holding a SessionStore and a PermanentStore. Clearing works per store. Setting a path, even the
 * same one, empties the session store left behind. Folder failures come back as HttpCacheError
 * values naming the blocking path. Further tests cover a cache with no path, the process-wide
 * shared cache placed under a test root, and threads storing, clearing and reading one URL at
 * once.
 */
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CacheTestSupport.h"
#include "http/HttpCacheError.h"
#include "http/HttpCachePolicy.h"
#include "platform/core/Paths.h"

using namespace montrelle;
using namespace montrelle::test;

TEST_F(CacheTest, ClearingAStoreEmptiesOnlyThatStore)
{
    store("http://example.com/s1", {}, "s1");
    store("http://example.com/s2", {}, "s2");
    store("http://example.com/p1", {}, "p1", HttpCacheStoragePermanent);
    // A folder the cache never wrote must go as well: clearing empties SessionStore entirely, yet
    // the directory itself stays.
    fs::create_directory(sessionStore() / "stray-folder");
    writeText(sessionStore() / "stray-folder" / "file", "x");

    ASSERT_FALSE(cache.clearCachedResponsesForStoragePolicy(HttpCacheStorageSession).isError());
    EXPECT_TRUE(fs::is_directory(sessionStore()));
    EXPECT_TRUE(fs::is_empty(sessionStore()));
    EXPECT_EQ(storedBody("http://example.com/p1"), "p1");

    // A session entry is stored again so that clearing the permanent store can be shown to spare
    // it.
    store("http://example.com/s1", {}, "s1");
    ASSERT_FALSE(cache.clearCachedResponsesForStoragePolicy(HttpCacheStoragePermanent).isError());
    EXPECT_TRUE(fs::is_empty(permanentStore()));
    EXPECT_EQ(storedBody("http://example.com/s1"), "s1");
    // Any value but the session's means the permanent store.
    store("http://example.com/p2", {}, "p2", 7);
    EXPECT_FALSE(fs::is_empty(permanentStore()));
    ASSERT_FALSE(cache.clearCachedResponsesForStoragePolicy(7).isError());
    EXPECT_TRUE(fs::is_empty(permanentStore()));
}

TEST_F(CacheTest, TheSessionStoreIsFoundFirstAndLastsUntilThePathIsSetAgain)
{
    // The same URL sits in both stores. Lookups read the session copy, and its headers file is
    // found in SessionStore.
    store("http://example.com/both", {}, "permanent", HttpCacheStoragePermanent);
    store("http://example.com/both", {}, "session");
    EXPECT_EQ(storedBody("http://example.com/both"), "session");
    EXPECT_EQ(fs::path(*cache.pathToCachedResponseHeadersForURL(url("http://example.com/both"))).parent_path(), sessionStore());

    // The next run sets the same path: what the last session kept is gone.
    HttpDownloadCache nextRun;
    // Setting the same path on a fresh cache wipes SessionStore, so the lookup falls back to the
    // permanent copy.
    ASSERT_FALSE(nextRun.setStoragePath(storage.string()).isError());
    EXPECT_EQ(nextRun.cachedResponseDataForURL(url("http://example.com/both")), "permanent");
    EXPECT_TRUE(fs::is_empty(sessionStore()));

    // Moving to another path empties the old session store as well.
    nextRun.cachedResponseDataForURL(url("http://example.com/both"));
    // A new session entry gives the move below something in the old SessionStore to empty.
    FakeRequest request("http://example.com/s");
    request.answered(200, {}, "s");
    nextRun.storeResponseForRequest(request, 0);
    // Moving to another path empties the old SessionStore, leaves the old PermanentStore alone,
    // and creates the store folders under the new path.
    ASSERT_FALSE(nextRun.setStoragePath((root / "elsewhere").string()).isError());
    EXPECT_TRUE(fs::is_empty(sessionStore()));
    EXPECT_FALSE(fs::is_empty(permanentStore()));
    EXPECT_EQ(nextRun.storagePath(), (root / "elsewhere").string());
    EXPECT_TRUE(fs::is_directory(root / "elsewhere" / "PermanentStore"));
}

TEST_F(CacheTest, FolderProblemsAreNamedErrorsWithThePath)
{
    struct Case {
        const char* name;
        std::string path;
        std::string blocked;
        int code;
        const char* errorName;
        std::string reason;
    };
    // Three obstacles: a plain file where the cache folder should go, a folder whose SessionStore
    // name is taken by a file, and a path whose parent does not exist.
    fs::path fileInTheWay = root / "file";
    fs::path sessionInTheWay = root / "with-file-session";
    fs::create_directory(sessionInTheWay);
    writeText(fileInTheWay, "x");
    writeText(sessionInTheWay / "SessionStore", "x");
    // In the second row the message names the SessionStore file, not the path that was passed in.
    const std::vector<Case> cases = {
        { "a file at the path", fileInTheWay.string(), fileInTheWay.string(), HttpCacheFileExistsAtCachePath, "FileExistsAtCachePath",
            "Cannot create a directory for the cache at '" + fileInTheWay.string() + "', because a file already exists" },
        { "a file at the session store", sessionInTheWay.string(), (sessionInTheWay / "SessionStore").string(), HttpCacheFileExistsAtCachePath, "FileExistsAtCachePath",
            "Cannot create a directory for the cache at '" + (sessionInTheWay / "SessionStore").string() + "', because a file already exists" },
        { "a missing parent", (root / "no" / "such").string(), (root / "no" / "such").string(), HttpCacheFailedToCreateCacheDirectory, "FailedToCreateCacheDirectory",
            "Failed to create a directory for the cache at '" + (root / "no" / "such").string() + "'" },
    };
    for (const auto& c : cases) {
        HttpDownloadCache other;
        auto set = other.setStoragePath(c.path);
        ASSERT_TRUE(set.isError()) << c.name;
        EXPECT_EQ(set.error().domain, HttpCacheErrorDomain) << c.name;
        EXPECT_EQ(set.error().code, c.code) << c.name;
        EXPECT_STREQ(HttpCacheError::name(set.error().code), c.errorName) << c.name;
        EXPECT_EQ(set.error().message, c.reason) << c.name;
        // Only the creation failure carries an underlying error; its code is ENOENT because the
        // parent folder "no" is missing.
        if (c.code == HttpCacheFailedToCreateCacheDirectory) {
            ASSERT_TRUE(set.error().underlying) << c.name;
            EXPECT_EQ(set.error().underlying->code, ENOENT) << c.name;
        }
        // The path is taken even so; it stores and finds nothing there.
        EXPECT_EQ(other.storagePath(), c.path) << c.name;
        // Storing and looking up after a failed set must not fail loudly; the lookup just comes
        // back empty.
        FakeRequest request("http://example.com/x");
        request.answered(200, {}, "x");
        other.storeResponseForRequest(request, 0);
        EXPECT_FALSE(other.cachedResponseForURL(url("http://example.com/x"), true)) << c.name;
    }
    // The file that blocked the path keeps its content.
    EXPECT_EQ(readText(fileInTheWay), "x");
}

TEST(HttpDownloadCacheWithoutPath, StoresAndFindsNothing)
{
    HttpDownloadCache cache;
    // With no storage path, every path query answers empty and clearing still reports success.
    EXPECT_FALSE(cache.storagePath());
    EXPECT_EQ(cache.defaultCachePolicy(), HttpCachePolicyRevalidateWhenStale);
    // Setting Unset reads back as RevalidateWhenStale, while a real policy such as PreferCached is
    // kept.
    cache.setDefaultCachePolicy(HttpCachePolicyUnset);
    EXPECT_EQ(cache.defaultCachePolicy(), HttpCachePolicyRevalidateWhenStale);
    cache.setDefaultCachePolicy(HttpCachePolicyPreferCached);
    EXPECT_EQ(cache.defaultCachePolicy(), HttpCachePolicyPreferCached);
    EXPECT_TRUE(cache.shouldRespectCacheControlHeaders());

    FakeRequest request("http://example.com/x");
    request.answered(200, {}, "x");
    cache.storeResponseForRequest(request, 0);
    EXPECT_FALSE(cache.pathToStoreCachedResponseDataForRequest(request));
    EXPECT_FALSE(cache.pathToFile("anything"));
    EXPECT_FALSE(cache.cachedResponseHeadersForURL(*request.url()));
    EXPECT_FALSE(cache.clearCachedResponsesForStoragePolicy(0).isError());
}

TEST(HttpDownloadCacheShared, LivesInTheApplicationsCacheFolder)
{
    TemporaryFolder folder { "montrelle-shared" };
    const std::string& pattern = folder.path();
    ASSERT_FALSE(pattern.empty());
    // Paths resolves against the temporary folder only while the shared cache is created here; the
    // root is reset straight after.
    Paths::setTestRoot(pattern);
    HttpDownloadCache& shared = HttpDownloadCache::sharedCache();
    Paths::setTestRoot("");

    fs::path expected = fs::path(pattern) / "cache" / "montrelle" / "HttpRequestCache";
    EXPECT_EQ(shared.storagePath(), expected.string());
    EXPECT_TRUE(fs::is_directory(expected / "SessionStore"));
    EXPECT_TRUE(fs::is_directory(expected / "PermanentStore"));
    // Every later call answers the same object.
    EXPECT_EQ(&HttpDownloadCache::sharedCache(), &shared);
}

TEST_F(CacheTest, TheNetworkThreadAndTheMainThreadNeverSeeAHalfStoredEntry)
{
    // Writers store bodies whose Etag names them; readers check that every
    // entry they find is one writer's headers with that writer's body.
    const std::string address = "http://example.com/shared.txt";
    std::atomic<bool> stop = false;
    std::atomic<int> seen = 0;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer) {
        threads.emplace_back([&, writer] {
            for (int i = 0; i < 40; ++i) {
                // Body length varies with i: i * 997 % 20000 dots, so i = 3 gives 2991 dots and a
                // 2995-byte body. The Etag is that length followed by the body's first eight
                // characters, here "2995w0-3....".
                std::string body = "w" + std::to_string(writer) + "-" + std::to_string(i) + std::string(static_cast<size_t>(i * 997 % 20000), '.');
                FakeRequest request(address);
                request.answered(200, { { "Etag", std::to_string(body.size()) + body.substr(0, 8) }, { "Cache-Control", "max-age=60" } }, body);
                cache.storeResponseForRequest(request, 0);
            }
        });
    }
    // A third thread clears the session store ten times, while flipping the default policy and
    // Cache-Control respect, as the writers run.
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i) {
            EXPECT_FALSE(cache.clearCachedResponsesForStoragePolicy(HttpCacheStorageSession).isError());
            cache.setDefaultCachePolicy(i % 2 ? HttpCachePolicyPreferCached : HttpCachePolicyUnset);
            cache.setShouldRespectCacheControlHeaders(i % 2 == 0);
        }
    });
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&] {
            // Readers loop until stop is set. Besides whole lookups, they call the freshness and
            // conditional-header checks so these also race with the writers.
            while (!stop) {
                if (auto response = cache.cachedResponseForURL(url(address), true)) {
                    auto etag = response->headers.get("Etag");
                    ASSERT_TRUE(etag);
                    // Headers from one store paired with a body from another would break this
                    // equality.
                    ASSERT_EQ(*etag, std::to_string(response->data->size()) + response->data->substr(0, 8));
                    ++seen;
                }
                FakeRequest request(address);
                request.policy = HttpCachePolicyRevalidateWhenStale;
                (void)cache.canUseCachedDataForRequest(request);
                (void)cache.conditionalHeadersForRequest(request);
            }
        });
    }
    // Threads 0 to 2 are the two writers and the clearer; only after they finish is stop set, so
    // the readers run the whole time.
    for (size_t i = 0; i < 3; ++i)
        threads[i].join();
    stop = true;
    for (size_t i = 3; i < threads.size(); ++i)
        threads[i].join();
    // On a busy machine the last clearing can come after the writers' last
    // store and leave nothing, as it should; a store once all are done is
    // there whole.
    FakeRequest last(address);
    last.answered(200, { { "Etag", "4last" }, { "Cache-Control", "max-age=60" } }, "last");
    cache.storeResponseForRequest(last, 0);
    EXPECT_EQ(storedBody(address), "last");
}
