#include <algorithm>
#include <mutex>
#include <vector>

#include "TimingFixture.h"
#include "platform/core/Clock.h"
#include "platform/net/HttpBodySource.h"

namespace montrelle::test {
namespace {

// A body that notes how much each read asked for.
class RecordingBody : public HttpBodySource {
public:
    RecordingBody(size_t length, std::vector<size_t>* asked)
        : m_left(length)
        , m_length(length)
        , m_asked(asked)
    {
    }
    ssize_t read(uint8_t* buffer, size_t size) override
    {
        m_asked->push_back(size);
        size_t count = std::min(size, m_left);
        std::fill(buffer, buffer + count, 'b');
        m_left -= count;
        return static_cast<ssize_t>(count);
    }
    std::optional<uint64_t> size() const override { return m_length; }

private:
    size_t m_left;
    size_t m_length;
    std::vector<size_t>* m_asked;
};

class RecordingBodyRequest : public HttpRequest {
public:
    explicit RecordingBodyRequest(const std::optional<Url>& url)
        : HttpRequest(url)
    {
    }
    static std::shared_ptr<RecordingBodyRequest> create(const Url& url, size_t length)
    {
        auto request = make<RecordingBodyRequest>(url);
        request->m_length = length;
        request->setRequestMethod("POST");
        request->setShouldStreamPostDataFromDisk(true);
        return request;
    }
    // Only reads made while the request runs, on the network thread.
    std::vector<size_t> asked;

protected:
    std::shared_ptr<HttpBodySource> postBodySource() override { return std::make_shared<RecordingBody>(m_length, &asked); }

private:
    size_t m_length = 0;
};

class ThrottlingTest : public TimingTest {
protected:
    void TearDown() override { HttpRequest::setMaxBandwidthPerSecond(0); }
};

TEST_F(ThrottlingTest, UploadKeepsToTheLimitInQuarterSecondReads)
{
    HttpRequest::setMaxBandwidthPerSecond(40000);
    EXPECT_TRUE(HttpRequest::isBandwidthThrottled());
    auto request = RecordingBodyRequest::create(url("/upload"), 200 * 1024);
    double seconds = timedRun(request);
    ASSERT_GE(seconds, 0) << "the request never ended";
    EXPECT_FALSE(request->error().has_value()) << request->error()->message;
    EXPECT_EQ(request->responseString(), "ok");
    // The server's log line may reach the test after the answer does.
    ASSERT_TRUE(m_server.waitForLine("DONE /upload 204800", std::chrono::seconds(10)).has_value());
    ASSERT_FALSE(request->asked.empty());
    EXPECT_LE(*std::max_element(request->asked.begin(), request->asked.end()), 10000u);
    // 200 KB at 40,000 B/s: five full windows and a bit of a sixth, the
    // first of which may already be under way.
    EXPECT_GT(seconds, 3.5);
    EXPECT_LT(seconds, 8.0);
}

TEST_F(ThrottlingTest, UnthrottledUploadReadsWholePieces)
{
    auto request = RecordingBodyRequest::create(url("/upload"), 200 * 1024);
    double seconds = timedRun(request);
    ASSERT_GE(seconds, 0);
    EXPECT_FALSE(request->error().has_value());
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
    EXPECT_GT(*std::max_element(request->asked.begin(), request->asked.end()), 10000u);
    EXPECT_LT(seconds, 3.0);
}

// The allowance of one read: a quarter of the limit, never more than what
// is left of the window.
TEST(BandwidthAllowance, QuarterOfTheLimitUntilTheWindowIsSpent)
{
    // Time stands still a little past the end of any window already open,
    // so that this measurement opens a fresh one.
    double now = Clock::now() + 1.01;
    Clock::setSource([now] { return now; });
    HttpRequest::setMaxBandwidthPerSecond(40000);
    HttpRequest::measureBandwidthUsage();
    struct Step {
        uint64_t add;
        uint64_t allowance;
    };
    // Used so far in the window: 0, 25000, 35000, 40000.
    const Step steps[] = { { 0, 10000 }, { 25000, 10000 }, { 10000, 5000 }, { 5000, 0 } };
    for (const auto& step : steps) {
        HttpRequest::incrementBandwidthUsedInLastSecond(step.add);
        EXPECT_EQ(HttpRequest::maxUploadReadLength(), step.allowance) << "after adding " << step.add;
    }
    HttpRequest::setMaxBandwidthPerSecond(0);
    Clock::setSource({});
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
}

}
}
