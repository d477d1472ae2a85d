/*
 * Checks that ProgressIndicatorDelegate turns a request's upload or download progress into
 * indicator calls on a scale of 0 to 1. Each test wraps a RecordingIndicator in the delegate,
 * attaches it to a request run against the timing server, then inspects the recorded calls. The
 * upload test wants setMaxValue(1.0) first, then only non-decreasing values ending at exactly 1.
 * The download test wants every number finite within 0 to 1 and a last value of 1.
 */
#include <cmath>
#include <string>
#include <vector>

#include "TimingFixture.h"
#include "http/ProgressIndicatorDelegate.h"

namespace montrelle::test {
namespace {

// Every call an indicator gets, in order: "max" or "value", with its number.
struct RecordingIndicator : ProgressIndicator {
    std::vector<std::pair<std::string, double>> calls;
    void setMaxValue(double value) override { calls.emplace_back("max", value); }
    void setDoubleValue(double value) override { calls.emplace_back("value", value); }
};

using ProgressIndicatorTest = TimingTest;

TEST_F(ProgressIndicatorTest, UploadToASlowReaderClimbsToExactlyOne)
{
    RecordingIndicator indicator;
    ProgressIndicatorDelegate listener(indicator);
    auto request = HttpRequest::requestWithURL(url("/slowread"));
    request->setRequestMethod("POST");
    request->setPostBody(std::string(2 * 1024 * 1024, 'p'));
    request->setUploadProgressDelegate(&listener);
    ASSERT_GE(timedRun(request), 0) << "the request never ended";
    // The streamed message is built only when the expectation fails, so error() is dereferenced
    // only when it holds a value.
    EXPECT_FALSE(request->error().has_value()) << request->error()->message;

    ASSERT_GE(indicator.calls.size(), 2u);
    EXPECT_EQ(indicator.calls.front(), std::make_pair(std::string("max"), 1.0));
    // Starting below zero lets the first value, even 0, pass the non-decreasing check.
    double last = -1;
    for (size_t i = 1; i < indicator.calls.size(); ++i) {
        const auto& [call, value] = indicator.calls[i];
        ASSERT_EQ(call, "value") << "call " << i;
        EXPECT_GE(value, last) << "call " << i;
        EXPECT_LE(value, 1.0) << "call " << i;
        last = value;
    }
    // Exact equality: the last report must be 1.0 itself, not merely close to it.
    EXPECT_EQ(last, 1.0);
}

TEST_F(ProgressIndicatorTest, DownloadWithNoLengthShowsOneAtTheEndAndNoNonsense)
{
    RecordingIndicator indicator;
    ProgressIndicatorDelegate listener(indicator);
    auto request = HttpRequest::requestWithURL(url("/empty"));
    request->setDownloadProgressDelegate(&listener);
    ASSERT_GE(timedRun(request), 0) << "the request never ended";
    EXPECT_FALSE(request->error().has_value()) << request->error()->message;

    ASSERT_FALSE(indicator.calls.empty());
    for (const auto& [call, value] : indicator.calls)
        EXPECT_TRUE(std::isfinite(value) && value >= 0 && value <= 1.0) << call << " " << value;
    EXPECT_EQ(indicator.calls.back(), std::make_pair(std::string("value"), 1.0));
}

}
}
