#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>
#include <vector>

#include "TimingFixture.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

using TimeoutTest = TimingTest;

TEST_F(TimeoutTest, SilentServerFailsWithTimedOutSoonAfterTheLimit)
{
    auto request = HttpRequest::requestWithURL(url("/silent"));
    request->setTimeOutSeconds(1);
    double seconds = timedRun(request);
    ASSERT_GE(seconds, 0) << "the request never ended";
    ASSERT_TRUE(request->error().has_value());
    EXPECT_EQ(request->error()->code, 2);
    EXPECT_EQ(request->error()->message, "The request timed out");
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 1.5);
}

TEST_F(TimeoutTest, ABodyThatKeepsMovingOutlivesTheTimeoutButATrickleDoesNot)
{
    struct Case {
        const char* path;
        bool succeeds;
    };
    // 32 KiB every quarter second for 2.5 s; six bytes over three seconds.
    for (const Case& c : { Case { "/steady", true }, Case { "/drip", false } }) {
        SCOPED_TRACE(c.path);
        auto request = HttpRequest::requestWithURL(url(c.path));
        request->setTimeOutSeconds(1);
        double seconds = timedRun(request);
        ASSERT_GE(seconds, 0) << "the request never ended";
        if (c.succeeds) {
            EXPECT_FALSE(request->error().has_value()) << request->error()->message;
            EXPECT_EQ(request->responseData().value_or("").size(), 10u * 32768);
            EXPECT_GT(seconds, 2.0);
        } else {
            ASSERT_TRUE(request->error().has_value());
            EXPECT_EQ(request->error()->code, 2);
            EXPECT_LT(seconds, 2.0);
        }
    }
}

// Each road by which a request's time can run out before or while its answer
// comes: the request ends within its timeout, and a request started
// meanwhile is not held by it. A PAC script that cannot be had within half
// the timeout is given up, and the request goes direct with the other half.
TEST_F(TimeoutTest, EveryRoadEndsWithinTheTimeoutAndHoldsNoOtherRequest)
{
    TemporaryFolder temporary("montrelle-net");
    auto pacFile = temporary.path() + "/proxy.pac";
    {
        std::ofstream out(pacFile);
        out << "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" << m_port << "'; }";
    }
    enum class Outcome { Direct,
        Proxied,
        TimedOut };
    struct Case {
        const char* name;
        Url address;
        std::optional<Url> pac;
        Outcome outcome;
    };
    const Case cases[] = {
        { "a PAC script that loops", url("/quick"), url("/pac-loop"), Outcome::Direct },
        { "a PAC file sent a byte a second", url("/quick"), url("/pac-trickle"), Outcome::Direct },
        { "a body sent a byte a second", url("/trickle"), std::nullopt, Outcome::TimedOut },
        // The script names this server as the proxy: the unresolvable host
        // is reached only if the file was read.
        { "a PAC file on disk", Url::parse("http://proxied.invalid/quick").value(), Url::parse("file://" + pacFile).value(), Outcome::Proxied },
    };
    // Long enough that a request held until the script is given up (half the
    // limit, less the 0.3 s already waited) stands well apart from one that
    // is not held but slowed by a loaded machine: under the thread sanitizer
    // a quick request took 0.95 s, near the 0.7 s a hold took at a limit of 2.
    constexpr double limit = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = HttpRequest::requestWithURL(c.address);
        request->setTimeOutSeconds(limit);
        request->setPACurl(c.pac);
        auto start = std::chrono::steady_clock::now();
        request->startAsynchronous();
        MainThread::pumpUntil([&] { return request->isFinished(); }, std::chrono::milliseconds(300));
        auto other = HttpRequest::requestWithURL(url("/quick"));
        double otherSeconds = timedRun(other);
        EXPECT_GE(otherSeconds, 0);
        EXPECT_LT(otherSeconds, limit / 2 - 1);
        EXPECT_FALSE(other->error().has_value());

        ASSERT_TRUE(MainThread::pumpUntil([&] { return request->isFinished(); }, std::chrono::seconds(20)));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        MainThread::pump();
        EXPECT_LE(seconds, limit + 1);
        if (c.outcome == Outcome::TimedOut) {
            ASSERT_TRUE(request->error().has_value());
            EXPECT_EQ(request->error()->code, 2) << request->error()->message;
            EXPECT_GT(seconds, limit - 0.1);
            continue;
        }
        ASSERT_FALSE(request->error().has_value()) << request->error()->message;
        EXPECT_EQ(request->responseStatusCode(), 200);
        if (c.outcome == Outcome::Proxied) {
            EXPECT_EQ(request->proxyHost(), "127.0.0.1");
            EXPECT_TRUE(m_server.waitForLine("REQ GET http://proxied.invalid/quick", std::chrono::seconds(5)).has_value());
        } else {
            EXPECT_TRUE(request->proxyHost().empty());
        }
    }
}

// More requests waiting on their PAC scripts than the shared queue is wide:
// they held every place, so a plain request started after them waited for
// the scripts to be given up, and the later of them spent time in the queue
// that their own timeouts did not count.
TEST_F(TimeoutTest, RequestsWaitingOnPacScriptsHoldNoPlaceInTheSharedQueue)
{
    constexpr double limit = 4;
    constexpr int waiting = 10;
    auto queue = HttpRequest::sharedQueue();
    ASSERT_EQ(queue->maxConcurrentOperationCount(), 4u);
    struct Started {
        std::shared_ptr<HttpRequest> request;
        std::chrono::steady_clock::time_point start;
        std::optional<double> seconds;
    };
    std::vector<Started> requests;
    for (int i = 0; i < waiting; ++i) {
        auto request = HttpRequest::requestWithURL(url("/quick"));
        request->setTimeOutSeconds(limit);
        request->setPACurl(url(i % 2 ? "/pac-trickle" : "/pac-loop"));
        requests.push_back({ request, std::chrono::steady_clock::now(), std::nullopt });
        request->startAsynchronous();
    }
    auto plain = HttpRequest::requestWithURL(url("/quick"));
    double plainSeconds = timedRun(plain, std::chrono::seconds(10));
    EXPECT_GE(plainSeconds, 0) << "the plain request never ended";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Every thread's work is checked as it goes, several times slower; a
    // request held behind the scripts still waits their whole limit (4 s).
    constexpr double kPlainSeconds = 2.0;
#else
    constexpr double kPlainSeconds = 1.0;
#endif
    EXPECT_LT(plainSeconds, kPlainSeconds);
    EXPECT_FALSE(plain->error().has_value());

    auto noteEnds = [&] {
        bool all = true;
        for (auto& started : requests) {
            if (!started.seconds && started.request->isFinished())
                started.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started.start).count();
            all = all && started.seconds.has_value();
        }
        return all;
    };
    ASSERT_TRUE(MainThread::pumpUntil(noteEnds, std::chrono::seconds(30)));
    MainThread::pump();
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "request " << i << (i % 2 ? ", trickling script" : ", looping script"));
        const auto& request = requests[i].request;
        // Given up on its script at half the limit, it went direct.
        EXPECT_FALSE(request->error().has_value()) << request->error()->message;
        EXPECT_EQ(request->responseStatusCode(), 200);
        EXPECT_LE(*requests[i].seconds, limit + 0.5);
    }
    EXPECT_TRUE(MainThread::pumpUntil([&] { return queue->maxConcurrentOperationCount() == 4; }, std::chrono::seconds(10)));
}

TEST_F(TimeoutTest, RetriesStartAgainSilentlyThenFail)
{
    auto request = HttpRequest::requestWithURL(url("/silent"));
    request->setTimeOutSeconds(1);
    request->setNumberOfTimesToRetryOnTimeout(2);
    double seconds = timedRun(request);
    ASSERT_GE(seconds, 0) << "the request never ended";
    ASSERT_TRUE(request->error().has_value());
    EXPECT_EQ(request->error()->code, 2);
    EXPECT_EQ(request->retryCount(), 2);
    EXPECT_EQ(m_server.linesStartingWith("REQ GET /silent").size(), 3u);
    // Three full waits, not one.
    EXPECT_GT(seconds, 3.0);
}

// Amounts of body a request reports as sent.
struct SentBytes : HttpProgressDelegate {
    int64_t total = 0;
    void requestDidSendBytes(HttpRequest&, int64_t amount) override { total += amount; }
};

TEST_F(TimeoutTest, RetriedUploadTakesBackWhatItReportedBefore)
{
    SentBytes sent;
    std::vector<int64_t> blockAmounts;
    auto request = HttpRequest::requestWithURL(url("/silent"));
    request->setRequestMethod("POST");
    request->setPostBody(std::string(1000, 'u'));
    request->setTimeOutSeconds(1);
    request->setNumberOfTimesToRetryOnTimeout(1);
    request->setUploadProgressDelegate(&sent);
    request->setBytesSentBlock([&](int64_t amount, uint64_t total) {
        blockAmounts.push_back(amount);
        EXPECT_EQ(total, 1000u);
    });
    ASSERT_GE(timedRun(request), 0) << "the request never ended";
    EXPECT_EQ(m_server.linesStartingWith("REQ POST /silent").size(), 2u);
    // Sent twice, but it is one body of 1000 bytes.
    EXPECT_EQ(sent.total, 1000);
    // The block is told of the taking back with its sign.
    EXPECT_NE(std::find(blockAmounts.begin(), blockAmounts.end(), -1000), blockAmounts.end());
    EXPECT_EQ(std::accumulate(blockAmounts.begin(), blockAmounts.end(), int64_t(0)), 1000);
}

TEST_F(TimeoutTest, RetriedDownloadToAFileResumesWhereItStalled)
{
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    auto request = HttpRequest::requestWithURL(url("/stall"));
    request->setTimeOutSeconds(1);
    request->setNumberOfTimesToRetryOnTimeout(1);
    request->setAllowResumeForFileDownloads(true);
    request->setDownloadDestinationPath(folder + "/whole");
    request->setTemporaryFileDownloadPath(folder + "/part");
    ASSERT_GE(timedRun(request), 0) << "the request never ended";
    EXPECT_FALSE(request->error().has_value()) << request->error()->message;
    // The server's log is read on a thread of its own: the request can end
    // before its last lines are in.
    m_server.waitForLine("RANGE", std::chrono::seconds(10));
    EXPECT_EQ(m_server.linesStartingWith("REQ GET /stall").size(), 2u);
    EXPECT_EQ(m_server.linesStartingWith("RANGE"), std::vector<std::string> { "RANGE bytes=40-" });
    std::ifstream file(folder + "/whole", std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += static_cast<char>(i);
    EXPECT_EQ(content.str(), expected);
}

TEST_F(TimeoutTest, FinishedRequestStopsTicking)
{
    // A request that ended drops its timer: nothing keeps it alive.
    std::weak_ptr<HttpRequest> gone;
    {
        auto request = HttpRequest::requestWithURL(url("/quick"));
        request->setTimeOutSeconds(1);
        ASSERT_GE(timedRun(request), 0);
        EXPECT_FALSE(request->error().has_value());
        gone = request;
    }
    EXPECT_TRUE(MainThread::pumpUntil([&] { return gone.expired(); }, std::chrono::seconds(5)));
}

}
}
