/*
 * Runs one request per parameter case against the test server and checks what the upload and
 * download progress listeners end with. A ProgressRecorder stands as both the upload and the
 * download delegate: each size or amount callback adds to a running total and notes whether it
 * came on the main thread, and setDoubleValue keeps every bar value in order. The fixture starts
 * the server before each test, then expires persistent connections and pumps the main thread after
 * it. A second test reuses the fixture to check that a zero-padded length is read as decimal both
 * for framing and for progress.
 */
#include <string>
#include <vector>

#include "support/RequestFixture.h"

namespace montrelle::test {
namespace {

// Both halves of a progress listener: the bar's value, and the amounts and
// size changes a request reports.
struct ProgressRecorder : HttpProgressDelegate {
    std::vector<double> values;
    // Running totals, each summed over every matching callback rather than set from the last
    // amount, so two reports of 100 give 200.
    int64_t received = 0, sent = 0, downloadSize = 0, uploadSize = 0;
    bool allOnMainThread = true;

    // Latches: once any callback arrives off the main thread, the flag stays false for the rest of
    // the request.
    void note() { allOnMainThread = allOnMainThread && MainThread::isMainThread(); }
    void setDoubleValue(double value) override
    {
        note();
        values.push_back(value);
    }
    void requestDidReceiveBytes(HttpRequest&, int64_t amount) override
    {
        received += amount;
        note();
    }
    void requestDidSendBytes(HttpRequest&, int64_t amount) override
    {
        sent += amount;
        note();
    }
    void requestIncrementDownloadSizeBy(HttpRequest&, int64_t amount) override
    {
        downloadSize += amount;
        note();
    }
    void requestIncrementUploadSizeBy(HttpRequest&, int64_t amount) override
    {
        uploadSize += amount;
        note();
    }
};

struct ProgressCase {
    const char* name;
    bool accurate;
    // Zero means no body, which also decides the path the test asks for.
    size_t bodySize;
    size_t responseSize;
    // What the listeners end with: amounts moved and sizes announced.
    int64_t sent, uploadSize, received, downloadSize;
};

class RequestProgress : public RequestTest, public ::testing::WithParamInterface<ProgressCase> {
protected:
    void SetUp() override { startServer("request_server.py"); }
    void TearDown() override
    {
        HttpRequest::expirePersistentConnections();
        MainThread::pump();
    }
};

TEST_P(RequestProgress, ListenersSeeTheWholeExchange)
{
    const auto& c = GetParam();
    ProgressRecorder upload, download;
    // With a body the request goes to /upload; without one it asks /bytes for responseSize bytes,
    // for example "/bytes?n=300000" in the download case.
    auto request = this->request(c.bodySize ? "/upload" : "/bytes?n=" + std::to_string(c.responseSize));
    // Without accurate progress each side reports one unit per step, which is why the third case
    // expects 1 everywhere except a download size of 0.
    request->setShowAccurateProgress(c.accurate);
    request->setUploadProgressDelegate(&upload);
    request->setDownloadProgressDelegate(&download);
    if (c.bodySize)
        request->appendPostData(std::string(c.bodySize, 'u'));
    int64_t blockReceived = 0;
    // The bytes-received block is fed the same amounts as the download listener, so its total must
    // equal c.received as well.
    request->setBytesReceivedBlock([&](int64_t amount, uint64_t) { blockReceived += amount; });
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.finished, 1);

    EXPECT_EQ(upload.sent, c.sent);
    EXPECT_EQ(upload.uploadSize, c.uploadSize);
    EXPECT_EQ(download.received, c.received);
    EXPECT_EQ(download.downloadSize, c.downloadSize);
    EXPECT_EQ(blockReceived, c.received);
    ASSERT_FALSE(download.values.empty());
    EXPECT_DOUBLE_EQ(download.values.back(), 1.0);
    EXPECT_DOUBLE_EQ(download.values.front(), 0.0) << "the bar starts from 0";
    if (c.bodySize) {
        ASSERT_FALSE(upload.values.empty());
        EXPECT_DOUBLE_EQ(upload.values.back(), 1.0);
    }
    // One flag per recorder covers every callback either of them saw, not only the bar values.
    EXPECT_TRUE(upload.allOnMainThread && download.allOnMainThread);
}

using RequestLength = RequestProgress;

// The server pads the length of a 10-byte body with leading zeros; read as decimal it frames
// exactly 10 bytes and announces a download size of 10, and every bar value stays at or below 1.
TEST_F(RequestLength, ALengthWithLeadingZerosIsDecimalForProgressAsForFraming)
{
    ProgressRecorder download;
    auto request = this->request("/padded-length?n=10");
    request->setDownloadProgressDelegate(&download);
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.finished, 1);
    EXPECT_EQ(request->contentLength(), 10u);
    EXPECT_EQ(request->responseData()->size(), 10u);
    EXPECT_EQ(download.downloadSize, 10);
    ASSERT_FALSE(download.values.empty());
    // A length read too small would push the bar past 1 as bytes kept arriving, so every value is
    // bounded, not only the last.
    for (double value : download.values)
        EXPECT_LE(value, 1.0);
    EXPECT_DOUBLE_EQ(download.values.back(), 1.0);
}

// The upload answer is the body's SHA-256 in hex: 64 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, RequestProgress,
    ::testing::Values(ProgressCase { "BytesOfADownload", true, 0, 300000, 0, 0, 300000, 300000 },
        ProgressCase { "BytesOfAnUpload", true, 5000, 0, 5000, 5000, 64, 64 },
        ProgressCase { "OneUnitEachWithoutAccuracy", false, 5000, 0, 1, 1, 1, 0 }),
    [](const auto& param) { return std::string(param.param.name); });

}
}
