/*
 * Exercises HttpNetworkQueue against the script-driven test server. Each test builds a queue, adds
 * requests to it while it is still suspended, starts the batch with go(), and then drives the main
 * thread with MainThread::pumpUntil until the queue reports its end. BatchDelegate turns every
 * callback the selectors forward into a string tagged with the request's tag, so tests compare
 * event order and failure codes as plain text. Indicator and ProgressBar record what the progress
 * listeners are told. Gate paths hold a request at the server until a /release request arrives,
 * which lets the tests cancel or tear down while a request is still mid-flight.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "support/NetworkThreadEnvironment.h"
#include "support/RequestFixture.h"
#include "http/HttpNetworkQueue.h"

namespace montrelle::test {
namespace {

// A progress bar: the values it was set to.
struct Indicator : HttpProgressDelegate {
    // Every value in call order, so a test can check that the last one reached 1.0 or that none
    // ever moved from 0.
    std::vector<double> values;
    void setDoubleValue(double value) override { values.push_back(value); }
};

// A progress bar as the toolkit makes it: its maximum starts at 100, and it
// shows value / maximum. It records every call.
struct ProgressBar : HttpProgressDelegate {
    // Starts at 100 like the toolkit's bar, so unless the queue sets the maximum, a value of 1.0
    // would display as only 0.01.
    double maximum = 100;
    double value = 0;
    // Each call as a (kind, value) pair, compared whole against the exact sequence the queue sends
    // when the bar is attached.
    std::vector<std::pair<std::string, double>> calls;
    void setMaxValue(double to) override
    {
        maximum = to;
        calls.emplace_back("max", to);
    }
    void setDoubleValue(double to) override
    {
        value = to;
        calls.emplace_back("value", to);
    }
    // The fraction the bar displays: value 1.0 over maximum 1.0 gives 1.0, but value 1.0 over the
    // untouched maximum of 100 gives 0.01.
    double shown() const { return value / maximum; }
};

// Notes what the queue tells it, each request by its tag.
struct BatchDelegate : HttpNetworkQueueDelegate {
    // Entries such as "finished 3", "failed 2 code 1" or "queue finished", in arrival order. No
    // started selector is set on the queue, so a three-request batch yields exactly four entries.
    std::vector<std::string> events;
    // Counted apart from events so a wait can ask for the Nth batch end, as the copy test waits
    // for 2.
    int queueFinishedCount = 0;

    void requestStarted(HttpRequest& request) override { events.push_back("started " + std::to_string(request.tag())); }
    void requestFinished(HttpRequest& request) override { events.push_back("finished " + std::to_string(request.tag())); }
    void requestFailed(HttpRequest& request) override
    {
        // A failed request that carries no error object still gets an entry, recorded as code 0.
        events.push_back("failed " + std::to_string(request.tag()) + " code " + std::to_string(request.error() ? request.error()->code : 0));
    }
    void queueFinished(HttpNetworkQueue&) override
    {
        events.push_back("queue finished");
        ++queueFinishedCount;
    }
};

class NetworkQueue : public RequestTest {
protected:
    void SetUp() override
    {
        startServer("request_server.py");
        m_markRequest = [this](const std::string& mark) { HttpRequest::requestWithURL(url("/mark?k=" + mark))->startSynchronous(); };
        makeQueue();
    }
    void makeQueue()
    {
        // Replaces any earlier queue with a new suspended one that is wired to the same m_batch,
        // so events from earlier batches stay recorded.
        m_queue = HttpNetworkQueue::queue();
        m_queue->setDelegate(&m_batch);
        // Each selector forwards to the matching BatchDelegate method, and that is what puts
        // entries into m_batch.events.
        m_queue->setRequestDidFinishSelector([](HttpNetworkQueueDelegate& d, HttpRequest& r) { d.requestFinished(r); });
        m_queue->setRequestDidFailSelector([](HttpNetworkQueueDelegate& d, HttpRequest& r) { d.requestFailed(r); });
        m_queue->setQueueDidFinishSelector([](HttpNetworkQueueDelegate& d, HttpNetworkQueue& q) { d.queueFinished(q); });
    }
    void TearDown() override
    {
        // The queue is dropped first; pooled connections are then expired and pending main-thread
        // work is pumped before the fixture's members are destroyed.
        m_queue.reset();
        HttpRequest::expirePersistentConnections();
        MainThread::pump();
    }

    std::shared_ptr<HttpRequest> add(const std::string& path, int64_t tag, const std::optional<Url>& at = std::nullopt, const std::string& body = {})
    {
        auto request = HttpRequest::requestWithURL(at ? *at : url(path));
        request->setTag(tag);
        // Only a non-empty body is appended, turning the request into an upload, which gets no
        // HEAD request in byte mode.
        if (!body.empty())
            request->appendPostData(body);
        // Held here so each request outlives the queue's hold on it and can still be inspected
        // after the batch.
        m_requests.push_back(request);
        EXPECT_FALSE(m_queue->addOperation(request).isError());
        return request;
    }

    bool runBatch()
    {
        m_queue->go();
        // Only whether the batch ended within 20 s is returned; the result of the follow-up wait
        // for the operation count is not checked.
        bool ended = MainThread::pumpUntil([&] { return m_batch.queueFinishedCount > 0; }, std::chrono::seconds(20));
        // Every request has let go of its slot, and what they posted is in.
        MainThread::pumpUntil([&] { return m_queue->operationCount() == 0; }, std::chrono::seconds(5));
        MainThread::pump();
        return ended;
    }

    std::vector<std::string> failures() const
    {
        std::vector<std::string> found;
        // rfind at position 0 is a prefix test, so only entries that begin with "failed" are kept.
        std::copy_if(m_batch.events.begin(), m_batch.events.end(), std::back_inserter(found), [](const std::string& e) { return e.rfind("failed", 0) == 0; });
        return found;
    }

    BatchDelegate m_batch;
    std::unique_ptr<HttpNetworkQueue> m_queue;
    std::vector<std::shared_ptr<HttpRequest>> m_requests;
};

TEST_F(NetworkQueue, WholeRequestModeCountsFinishedRequestsAndEndsOnce)
{
    Indicator download, upload;
    m_queue->setDownloadProgressDelegate(&download);
    m_queue->setUploadProgressDelegate(&upload);
    add("/bytes?n=100", 1);
    add("/bytes?n=2000", 2);
    add("/text?hex=6f6b", 3);

    // Suspended from birth: counted and sized, nothing started.
    EXPECT_TRUE(m_queue->isSuspended());
    // With byte counting off, no HEAD requests are made, so the request count and the operation
    // count agree at 3.
    EXPECT_EQ(m_queue->requestsCount(), 3);
    EXPECT_EQ(m_queue->operationCount(), 3u);
    // Four at once is the queue's default concurrency, and copy() keeps it as well.
    EXPECT_EQ(m_queue->maxConcurrentOperationCount(), 4u);
    for (auto& request : m_requests)
        EXPECT_FALSE(request->isExecuting() || request->isFinished());

    ASSERT_TRUE(runBatch());
    // Outside byte mode the totals count whole requests: three requests give 3 to download and 3
    // to upload, and since none sends a body, uploaded stays 0.
    EXPECT_EQ(m_queue->bytesDownloadedSoFar(), 3u);
    EXPECT_EQ(m_queue->totalBytesToDownload(), 3u);
    EXPECT_EQ(m_queue->bytesUploadedSoFar(), 0u);
    EXPECT_EQ(m_queue->totalBytesToUpload(), 3u);
    ASSERT_FALSE(download.values.empty());
    EXPECT_DOUBLE_EQ(download.values.back(), 1.0);
    EXPECT_TRUE(std::all_of(upload.values.begin(), upload.values.end(), [](double v) { return v == 0.0; })) << "no body was sent";
    EXPECT_EQ(m_batch.queueFinishedCount, 1);
    // Three finished entries plus one queue-finished entry, with the queue's end coming last and
    // only once.
    ASSERT_EQ(m_batch.events.size(), 4u);
    EXPECT_EQ(m_batch.events.back(), "queue finished") << "the batch ends after its last request";
    EXPECT_EQ(m_queue->requestsCount(), 0);
}

// The expected outcome of a batch whose middle request fails: the failure entries in order, how
// many requests finished, and the download counts at the end.
struct FailureCase {
    const char* name;
    bool cancelOnFailure;
    std::vector<std::string> failures;
    size_t finished;
    // Whole-request progress at the end: cancelling starts the counts again.
    uint64_t downloaded, toDownload;
};

class NetworkQueueFailure : public NetworkQueue, public ::testing::WithParamInterface<FailureCase> {
};

TEST_P(NetworkQueueFailure, FailureReportsTheRealErrorBeforeTheCancelledOnes)
{
    const auto& expected = GetParam();
    m_queue->setShouldCancelAllRequestsOnFailure(expected.cancelOnFailure);
    // Gate requests stay open at the server, so they are still running when request 2 fails.
    add("/gate?id=a", 1);
    // Nothing listens there: the connection is refused.
    add("", 2, Url::parse("http://127.0.0.1:" + std::to_string(TestServer::freePort()) + "/").value());
    add("/gate?id=b", 3);
    m_queue->go();
    // The first failure can only come from the refused request, because the gates hold the other
    // two.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !failures().empty(); }, std::chrono::seconds(20)));
    // When the rest are left to run, each of the two gates needs its own /release; when
    // cancelling, the cancellation ends them instead.
    if (!expected.cancelOnFailure) {
        for (int i = 0; i < 2; ++i)
            HttpRequest::requestWithURL(url("/release"))->startSynchronous();
    }
    ASSERT_TRUE(runBatch());
    // Exact order: request 2's own failure with code 1 comes before the code 4 entries of the two
    // requests cancelled because of it.
    EXPECT_EQ(failures(), expected.failures);
    EXPECT_EQ(std::count_if(m_batch.events.begin(), m_batch.events.end(), [](const std::string& e) { return e.rfind("finished", 0) == 0; }),
        static_cast<long>(expected.finished));
    EXPECT_EQ(m_batch.queueFinishedCount, 1);
    EXPECT_EQ(m_batch.events.back(), "queue finished");
    EXPECT_EQ(m_queue->requestsCount(), 0);
    // With cancelling, the counts return to 0 of 0; without it, they end at 2 of 3, since the two
    // gate requests count and the refused one never does.
    EXPECT_EQ(m_queue->bytesDownloadedSoFar(), expected.downloaded);
    EXPECT_EQ(m_queue->totalBytesToDownload(), expected.toDownload);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkQueueFailure,
    ::testing::Values(FailureCase { "CancelsTheRest", true, { "failed 2 code 1", "failed 1 code 4", "failed 3 code 4" }, 0, 0, 0 },
        FailureCase { "LetsTheRestRun", false, { "failed 2 code 1" }, 2, 2, 3 }),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(NetworkQueue, ByteModeLearnsEachGetSizeWithAHeadRequestFirst)
{
    Indicator download;
    // Byte mode: each GET is preceded by a HEAD request that learns its size.
    m_queue->setShowAccurateProgress(true);
    m_queue->setDownloadProgressDelegate(&download);
    const std::vector<int> sizes { 1000, 70000, 300 };
    for (size_t i = 0; i < sizes.size(); ++i)
        add("/bytes?n=" + std::to_string(sizes[i]), static_cast<int64_t>(i));
    // A 5000-byte body of 'p'; as an upload it gets no HEAD request, which is why 3 GETs plus this
    // one make 7 operations.
    auto post = add("/upload", 9, std::nullopt, std::string(5000, 'p'));

    EXPECT_EQ(m_queue->requestsCount(), 4) << "HEAD requests are not counted";
    EXPECT_EQ(m_queue->operationCount(), 7u) << "a HEAD request for each GET, none for the POST";
    ASSERT_TRUE(runBatch());
    EXPECT_TRUE(failures().empty());

    auto lines = [&] {
        serverLines("REQ ");
        return m_server.linesStartingWith("REQ ");
    }();
    auto indexOf = [&](const std::string& method, const std::string& path) {
        auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // The match must also end the line: the line's length must equal the found position
            // plus two spaces, the method and the path. For " HEAD /bytes?n=300" found at 6, that
            // is 6 + 2 + 4 + 12 = 24 characters, so a longer path sharing that prefix is not
            // taken.
            return line.find(" " + method + " " + path) != std::string::npos && line.size() == line.find(" " + method + " " + path) + method.size() + path.size() + 2;
        });
        // -1 when the server never logged that method and path.
        return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
    };
    uint64_t sum = 0;
    for (int size : sizes) {
        std::string path = "/bytes?n=" + std::to_string(size);
        int head = indexOf("HEAD", path), get = indexOf("GET", path);
        ASSERT_GE(head, 0) << path;
        EXPECT_LT(head, get) << path << ": the server saw the HEAD request before the GET";
        sum += static_cast<uint64_t>(size);
    }
    EXPECT_EQ(indexOf("HEAD", "/upload"), -1);
    // The upload's response also counts toward the download total, so its content length is added
    // to the 71300 bytes of the three GETs.
    sum += post->contentLength();
    EXPECT_EQ(m_queue->totalBytesToDownload(), sum);
    EXPECT_EQ(m_queue->bytesDownloadedSoFar(), sum);
    // Upload is counted in bytes too: all 5000 bytes of the one body.
    EXPECT_EQ(m_queue->totalBytesToUpload(), 5000u);
    EXPECT_EQ(m_queue->bytesUploadedSoFar(), 5000u);
    ASSERT_FALSE(download.values.empty());
    EXPECT_DOUBLE_EQ(download.values.back(), 1.0);
    EXPECT_EQ(m_batch.queueFinishedCount, 1);
}

TEST_F(NetworkQueue, ProgressBarsAttachedToTheQueueReachTheirEnd)
{
    // In both modes: whole requests counted, and bytes.
    for (bool bytes : { false, true }) {
        SCOPED_TRACE(bytes ? "bytes" : "whole requests");
        ProgressBar download, upload;
        // A fresh queue and a reset end count on each pass, so runBatch waits for this pass's end;
        // m_requests and m_batch.events keep growing across passes.
        makeQueue();
        m_batch.queueFinishedCount = 0;
        m_queue->setShowAccurateProgress(bytes);
        m_queue->setDownloadProgressDelegate(&download);
        m_queue->setUploadProgressDelegate(&upload);
        // Attaching the bars must, once the main thread runs, set each one's maximum to 1.0 and
        // its value to 0.0, whatever the counting mode.
        MainThread::pump();
        using Call = std::pair<std::string, double>;
        EXPECT_EQ(download.calls, (std::vector<Call> { { "max", 1.0 }, { "value", 0.0 } }));
        EXPECT_EQ(upload.calls, (std::vector<Call> { { "max", 1.0 }, { "value", 0.0 } }));
        add("/bytes?n=3000", 1);
        add("/upload", 2, std::nullopt, std::string(4000, 'p'));
        ASSERT_TRUE(runBatch());
        EXPECT_DOUBLE_EQ(download.shown(), 1.0);
        // Counted in whole requests, a GET sends nothing and never moves the
        // upload bar; counted in bytes, the one body is all of it.
        if (bytes) {
            EXPECT_DOUBLE_EQ(upload.shown(), 1.0);
        }
        EXPECT_TRUE(failures().empty());
    }
}

TEST_F(NetworkQueue, OnlyRequestsMayBeAdded)
{
    // A plain Operation is refused with an error result, and every count and total stays at zero.
    auto result = m_queue->addOperation(std::make_shared<Operation>());
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error().domain, "AttemptToAddInvalidRequest");
    EXPECT_EQ(result.error().message, "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    EXPECT_EQ(m_queue->requestsCount(), 0);
    EXPECT_EQ(m_queue->operationCount(), 0u);
    EXPECT_EQ(m_queue->totalBytesToDownload(), 0u);
}

TEST_F(NetworkQueue, CopyIsSuspendedAndEmptyWithTheSameListeners)
{
    Indicator upload;
    m_queue->setUploadProgressDelegate(&upload);
    m_queue->setShouldCancelAllRequestsOnFailure(false);
    m_queue->setShowAccurateProgress(true);
    m_queue->setUserInfo({ { "batch", "7" } });
    add("/text?hex=61", 1);
    ASSERT_TRUE(runBatch());
    // The number of upload values seen before the copy, used to show that the copy makes the
    // shared listener report again.
    size_t resetsBefore = upload.values.size();

    // copy() takes the settings and listeners but none of the requests, and comes back suspended
    // like a new queue.
    auto copy = m_queue->copy();
    EXPECT_TRUE(copy->isSuspended());
    EXPECT_EQ(copy->operationCount(), 0u);
    EXPECT_EQ(copy->requestsCount(), 0);
    EXPECT_EQ(copy->totalBytesToDownload(), 0u);
    EXPECT_EQ(copy->bytesDownloadedSoFar(), 0u);
    EXPECT_EQ(copy->maxConcurrentOperationCount(), 4u);
    EXPECT_EQ(copy->delegate(), &m_batch);
    EXPECT_EQ(copy->uploadProgressDelegate(), &upload);
    EXPECT_FALSE(copy->shouldCancelAllRequestsOnFailure());
    EXPECT_TRUE(copy->showAccurateProgress());
    EXPECT_EQ(copy->userInfo().at("batch"), "7");
    EXPECT_TRUE(copy->queueDidFinishSelector() && copy->requestDidFailSelector() && copy->requestDidFinishSelector());
    // The copy's reset of the listener arrives through the main thread, so the thread is pumped
    // before the check.
    MainThread::pump();
    ASSERT_GT(upload.values.size(), resetsBefore);
    EXPECT_EQ(upload.values.back(), 0.0) << "the listener starts again from 0";

    // And it runs a batch of its own.
    auto request = HttpRequest::requestWithURL(url("/text?hex=62"));
    request->setTag(5);
    ASSERT_FALSE(copy->addOperation(request).isError());
    copy->go();
    // m_batch is shared with the original queue, which already ended once, so the copy's end is
    // the second.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return m_batch.queueFinishedCount == 2; }, std::chrono::seconds(20)));
    // The last entry is the copy's queue end, so the entry just before it is request 5 finishing.
    EXPECT_EQ(m_batch.events[m_batch.events.size() - 2], "finished 5");
}

TEST_F(NetworkQueue, ResetCancelsForgetsListenersAndSuspends)
{
    Indicator download;
    m_queue->setDownloadProgressDelegate(&download);
    add("/gate?id=r", 1);
    m_queue->go();
    // Waits until the request has reached the server and is held at the gate, so reset() cancels a
    // request in flight.
    ASSERT_TRUE(m_server.waitForLine("IN r").has_value());
    m_queue->reset();
    EXPECT_TRUE(m_queue->isSuspended());
    EXPECT_EQ(m_queue->delegate(), nullptr);
    EXPECT_EQ(m_queue->downloadProgressDelegate(), nullptr);
    // reset() clears the listeners and selectors and zeroes the totals, so the queue would need
    // wiring again before reuse.
    EXPECT_FALSE(m_queue->requestDidFinishSelector() || m_queue->requestDidFailSelector() || m_queue->queueDidFinishSelector());
    EXPECT_EQ(m_queue->totalBytesToDownload(), 0u);
    // The request still ends, cancelled with code 4, but with the delegate already gone no event
    // reaches m_batch.
    ASSERT_TRUE(waitUntilFinished(m_requests[0]));
    EXPECT_EQ(m_requests[0]->error()->code, 4);
    EXPECT_TRUE(m_batch.events.empty()) << "the delegate was forgotten before the cancellation reached it";
    EXPECT_EQ(m_queue->requestsCount(), 0);
}

// The queue goes while its batch runs: the requests report to nobody but
// their own delegates, a running one still ends, and a HEAD request still
// running never reaches for its GET after that is gone.
TEST_F(NetworkQueue, DestroyingTheQueueMidBatchLetsRunningRequestsEnd)
{
    // Byte mode, so the GET first sends a HEAD request, which the gate holds.
    m_queue->setShowAccurateProgress(true);
    auto get = add("/gate?id=h", 1);
    // Not a GET, so no HEAD request: it runs at once. Without a body.
    auto post = HttpRequest::requestWithURL(url("/gate?id=p"));
    post->setRequestMethod("PUT");
    // Reports to the fixture's own delegate, which is how the test sees it finish once the queue
    // is gone.
    post->setDelegate(&m_delegate);
    ASSERT_FALSE(m_queue->addOperation(post).isError());
    m_queue->go();
    ASSERT_TRUE(m_server.waitForLine("IN h").has_value()) << "the HEAD request is held at the gate";
    ASSERT_TRUE(m_server.waitForLine("IN p").has_value());
    // Weak references watch both requests without keeping them alive.
    std::weak_ptr<HttpRequest> gone = get;
    std::weak_ptr<HttpRequest> running = post;
    // Every strong reference the test holds is dropped before the queue is destroyed.
    m_requests.clear();
    get.reset();
    post.reset();
    m_queue.reset();
    // Two releases: one for the held HEAD request and one for the PUT.
    for (int i = 0; i < 2; ++i)
        HttpRequest::requestWithURL(url("/release"))->startSynchronous();
    // Both requests must be freed, and the PUT must finish to its own delegate.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return m_delegate.finished == 1 && gone.expired() && running.expired(); }, std::chrono::seconds(10)));
    // With the queue gone, nothing reaches the batch delegate.
    EXPECT_TRUE(m_batch.events.empty());
    serverLines("REQ ");
    auto lines = m_server.linesStartingWith("REQ ");
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) { return line.find(" GET /gate") != std::string::npos; }))
        << "the GET never ran";
}

// The setup (delegate present, redirect selector set, delegate offers credentials) and the
// expected answers for redirect and authentication.
struct RespondsCase {
    const char* name;
    bool withDelegate;
    bool redirectSelector;
    bool delegateGivesCredentials;
    bool redirect;
    bool authentication;
};

struct CredentialsDelegate : HttpNetworkQueueDelegate {
    bool gives = false;
    // Answers the authentication question with whatever the test put in gives.
    bool respondsToAuthenticationNeeded() const override { return gives; }
};

class NetworkQueueResponds : public ::testing::TestWithParam<RespondsCase> {
};

TEST_P(NetworkQueueResponds, RequestsAskTheQueueOnlyWhatItsDelegateCanAnswer)
{
    const auto& c = GetParam();
    // Built on the stack with no server, since only the queue's answers are checked.
    HttpNetworkQueue queue;
    CredentialsDelegate listener;
    listener.gives = c.delegateGivesCredentials;
    if (c.withDelegate)
        queue.setDelegate(&listener);
    if (c.redirectSelector)
        queue.setRequestWillRedirectSelector([](HttpNetworkQueueDelegate& d, HttpRequest& r, const Url& u) { d.requestWillRedirectToURL(r, u); });
    // Redirect is answered yes only with both a delegate and the redirect selector; the NoDelegate
    // case has the selector and still answers no.
    EXPECT_EQ(queue.respondsToWillRedirect(), c.redirect);
    // Follows the delegate's own answer, and is no without a delegate even when that delegate
    // would give credentials.
    EXPECT_EQ(queue.respondsToAuthenticationNeeded(), c.authentication);
    // Proxy authentication is answered no in every case here.
    EXPECT_FALSE(queue.respondsToProxyAuthenticationNeeded());
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkQueueResponds,
    ::testing::Values(RespondsCase { "NoDelegate", false, true, true, false, false },
        RespondsCase { "DelegateWithoutHandlers", true, false, false, false, false },
        RespondsCase { "RedirectHandlerSet", true, true, false, true, false },
        RespondsCase { "DelegateGivesCredentials", true, false, true, false, true }),
    [](const auto& param) { return std::string(param.param.name); });

}
}
