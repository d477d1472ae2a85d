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

TEST_F(TimeoutTest, ServerThatKeepsSendingSlowlyNeverTimesOut)
{
    // One byte every half second, for three seconds: each byte is activity.
    auto request = HttpRequest::requestWithURL(url("/drip"));
    request->setTimeOutSeconds(1);
    double seconds = timedRun(request);
    ASSERT_GE(seconds, 0) << "the request never ended";
    EXPECT_FALSE(request->error().has_value()) << request->error()->message;
    EXPECT_EQ(request->responseString(), "xxxxxx");
    EXPECT_GT(seconds, 2.5);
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
