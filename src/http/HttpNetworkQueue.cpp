/*
 * Runs HttpRequests on an OperationQueue created with a concurrency of four, and passes their
 * reports on to one delegate through settable selectors. The queue starts suspended. addOperation
 * counts each request and adds to the progress totals, either its real byte counts or one unit per
 * request. It then points the request at this queue and hands it on; go() starts the batch.
 * Requests report back through requestStarted, requestFinished, requestFailed and the progress
 * calls. m_requestsCount falls with each finish or failure, and reaching zero sends
 * queueDidFinish. The byte counters are atomics updated by all requests.
 */
#include "http/HttpNetworkQueue.h"

#include <chrono>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"

namespace montrelle {

namespace {

// Requests that were running when their queue went run to their end, as
// they would on any queue; the network thread holds them until then.
struct HoldUntilFinished {
    RunLoop* loop;
    // Shared, so every timer copy of the functor holds the same list; the list's references keep
    // the requests alive.
    std::shared_ptr<std::vector<std::shared_ptr<HttpRequest>>> held;

    void operator()() const
    {
        // Each run drops finished requests and re-arms a one-shot 250 ms timer with a copy of
        // itself while any remain.
        std::erase_if(*held, [](const auto& request) { return request->isFinished(); });
        if (!held->empty())
            loop->addTimer(std::chrono::milliseconds(250), false, *this);
    }
};

}

std::unique_ptr<HttpNetworkQueue> HttpNetworkQueue::queue()
{
    return std::make_unique<HttpNetworkQueue>();
}

HttpNetworkQueue::HttpNetworkQueue()
    : m_operations(OperationQueue::create(4))
{
    // Nothing starts before go(), so addOperation can still put HEAD requests in front to size the
    // batch.
    m_operations->setSuspended(true);
}

HttpNetworkQueue::~HttpNetworkQueue()
{
    // A snapshot; the requests are still held by m_operations while this loop runs.
    auto left = m_operations->operations();
    auto running = std::make_shared<std::vector<std::shared_ptr<HttpRequest>>>();
    for (auto& operation : left) {
        auto request = std::dynamic_pointer_cast<HttpRequest>(operation);
        if (!request)
            continue;
        // Nobody to report to any more.
        request->setQueue(nullptr);
        if (request->isFinished())
            continue;
        auto* main = request->mainRequest();
        if (!main) {
            // Running requests are kept alive until they finish; pending ones are left to the
            // OperationQueue.
            if (request->isExecuting())
                running->push_back(request);
            continue;
        }
        // A HEAD twin only points at its GET, which never runs now: stop
        // the twin, and keep the GET alive until the network thread has
        // seen the cancellation.
        std::shared_ptr<HttpRequest> keep;
        // Finds the GET among the queue's operations by pointer, to take a strong reference to it.
        for (auto& other : left) {
            if (other.get() == main)
                keep = std::static_pointer_cast<HttpRequest>(other);
        }
        request->clearDelegatesAndCancel();
        // The posted task does nothing; its captured pointer is released when the request's thread
        // runs it.
        HttpRequest::threadForRequest(request.get())->post([keep = std::move(keep)] {});
    }
    if (!running->empty()) {
        auto loop = HttpRequest::threadForRequest();
        // One holder, on the default request thread, for all the requests still running.
        loop->post(HoldUntilFinished { loop.get(), running });
    }
}

std::unique_ptr<HttpNetworkQueue> HttpNetworkQueue::copy()
{
    // Copies listeners, progress settings and user info only. Operations, counts and byte totals
    // start fresh, and the copy starts suspended like any new queue.
    auto made = std::make_unique<HttpNetworkQueue>();
    made->setDelegate(delegate());
    made->setRequestDidStartSelector(requestDidStartSelector());
    made->setRequestDidReceiveResponseHeadersSelector(requestDidReceiveResponseHeadersSelector());
    made->setRequestWillRedirectSelector(requestWillRedirectSelector());
    made->setRequestDidFinishSelector(requestDidFinishSelector());
    made->setRequestDidFailSelector(requestDidFailSelector());
    made->setQueueDidFinishSelector(queueDidFinishSelector());
    made->setUploadProgressDelegate(uploadProgressDelegate());
    made->setDownloadProgressDelegate(downloadProgressDelegate());
    made->setShouldCancelAllRequestsOnFailure(shouldCancelAllRequestsOnFailure());
    made->setShowAccurateProgress(showAccurateProgress());
    made->setUserInfo(userInfo());
    return made;
}

ErrorOr<void> HttpNetworkQueue::addOperation(std::shared_ptr<Operation> operation)
{
    auto request = std::dynamic_pointer_cast<HttpRequest>(operation);
    // A refused object is not counted.
    if (!request)
        return Error(InvalidRequestName, 0, "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    // Counted here and uncounted in requestFinished or requestFailed.
    m_requestsCount.fetch_add(1);
    if (showAccurateProgress()) {
        // Building may turn the method into POST.
        request->buildPostBody();
        if (request->requestMethod() == "GET" && isSuspended()) {
            // Before the batch starts, a HEAD request can learn the size so
            // the total is known before the first byte arrives.
            auto head = request->HEADRequest();
            addHEADOperation(head);
            // The GET waits for its HEAD through this dependency.
            request->addDependency(head);
            if (request->shouldResetDownloadProgress()) {
                resetProgressDelegate(downloadProgressDelegate());
                request->setShouldResetDownloadProgress(false);
            }
        }
        // Called again after the HEAD set-up. A form request's build returns at once once built,
        // and postLength then adds the body size to the upload total.
        request->buildPostBody();
        addToTotalUpload(static_cast<int64_t>(request->postLength()));
    } else {
        // Without accurate progress, each request adds one unit to each total, so progress moves a
        // request at a time.
        addToTotalDownload(1);
        addToTotalUpload(1);
    }
    if (request->shouldResetUploadProgress()) {
        resetProgressDelegate(uploadProgressDelegate());
        request->setShouldResetUploadProgress(false);
    }
    request->setShowAccurateProgress(showAccurateProgress());
    // Set before the request is handed over, so even its first report reaches this queue.
    request->setQueue(this);
    m_operations->addOperation(request);
    return {};
}

void HttpNetworkQueue::addHEADOperation(std::shared_ptr<Operation> operation)
{
    auto request = std::dynamic_pointer_cast<HttpRequest>(operation);
    if (!request)
        return;
    request->setRequestMethod("HEAD");
    request->setQueuePriority(10);
    request->setShowAccurateProgress(true);
    request->setQueue(this);
    m_operations->addOperation(request);
}

void HttpNetworkQueue::go()
{
    setSuspended(false);
}

void HttpNetworkQueue::setSuspended(bool suspended)
{
    m_operations->setSuspended(suspended);
}

bool HttpNetworkQueue::isSuspended()
{
    return m_operations->isSuspended();
}

void HttpNetworkQueue::reset()
{
    // Zeroes the byte counters and cancels every operation before the listeners are cleared.
    cancelAllOperations();
    {
        // The redirect question and the user info stay, as they always have.
        std::lock_guard lock(m_lock);
        m_listeners.delegate = nullptr;
        m_listeners.uploadProgressDelegate = nullptr;
        m_listeners.downloadProgressDelegate = nullptr;
        m_listeners.requestDidStartSelector = nullptr;
        m_listeners.requestDidReceiveResponseHeadersSelector = nullptr;
        m_listeners.requestDidFailSelector = nullptr;
        m_listeners.requestDidFinishSelector = nullptr;
        m_listeners.queueDidFinishSelector = nullptr;
    }
    // Leaves the queue suspended, as a new one is, ready for another batch and go().
    setSuspended(true);
}

void HttpNetworkQueue::cancelAllOperations()
{
    setBytesUploadedSoFar(0);
    setTotalBytesToUpload(0);
    setBytesDownloadedSoFar(0);
    setTotalBytesToDownload(0);
    m_operations->cancelAllOperations();
}

size_t HttpNetworkQueue::maxConcurrentOperationCount()
{
    return m_operations->maxConcurrentOperationCount();
}

void HttpNetworkQueue::setMaxConcurrentOperationCount(size_t count)
{
    m_operations->setMaxConcurrentOperationCount(count);
}

size_t HttpNetworkQueue::operationCount()
{
    return m_operations->operationCount();
}

std::vector<std::shared_ptr<Operation>> HttpNetworkQueue::operations()
{
    return m_operations->operations();
}

// Fields.

HttpNetworkQueueDelegate* HttpNetworkQueue::delegate()
{
    return listener(&Listeners::delegate);
}

void HttpNetworkQueue::setDelegate(HttpNetworkQueueDelegate* value)
{
    setListener(&Listeners::delegate, std::move(value));
}

HttpNetworkQueue::RequestSelector HttpNetworkQueue::requestDidStartSelector()
{
    return listener(&Listeners::requestDidStartSelector);
}

void HttpNetworkQueue::setRequestDidStartSelector(HttpNetworkQueue::RequestSelector value)
{
    setListener(&Listeners::requestDidStartSelector, std::move(value));
}

HttpNetworkQueue::HeadersSelector HttpNetworkQueue::requestDidReceiveResponseHeadersSelector()
{
    return listener(&Listeners::requestDidReceiveResponseHeadersSelector);
}

void HttpNetworkQueue::setRequestDidReceiveResponseHeadersSelector(HttpNetworkQueue::HeadersSelector value)
{
    setListener(&Listeners::requestDidReceiveResponseHeadersSelector, std::move(value));
}

HttpNetworkQueue::UrlSelector HttpNetworkQueue::requestWillRedirectSelector()
{
    return listener(&Listeners::requestWillRedirectSelector);
}

void HttpNetworkQueue::setRequestWillRedirectSelector(HttpNetworkQueue::UrlSelector value)
{
    setListener(&Listeners::requestWillRedirectSelector, std::move(value));
}

HttpNetworkQueue::RequestSelector HttpNetworkQueue::requestDidFinishSelector()
{
    return listener(&Listeners::requestDidFinishSelector);
}

void HttpNetworkQueue::setRequestDidFinishSelector(HttpNetworkQueue::RequestSelector value)
{
    setListener(&Listeners::requestDidFinishSelector, std::move(value));
}

HttpNetworkQueue::RequestSelector HttpNetworkQueue::requestDidFailSelector()
{
    return listener(&Listeners::requestDidFailSelector);
}

void HttpNetworkQueue::setRequestDidFailSelector(HttpNetworkQueue::RequestSelector value)
{
    setListener(&Listeners::requestDidFailSelector, std::move(value));
}

HttpNetworkQueue::QueueSelector HttpNetworkQueue::queueDidFinishSelector()
{
    return listener(&Listeners::queueDidFinishSelector);
}

void HttpNetworkQueue::setQueueDidFinishSelector(HttpNetworkQueue::QueueSelector value)
{
    setListener(&Listeners::queueDidFinishSelector, std::move(value));
}

HttpNetworkQueue::UserInfo HttpNetworkQueue::userInfo()
{
    return listener(&Listeners::userInfo);
}

void HttpNetworkQueue::setUserInfo(HttpNetworkQueue::UserInfo value)
{
    setListener(&Listeners::userInfo, std::move(value));
}

HttpProgressDelegate* HttpNetworkQueue::uploadProgressDelegate()
{
    return listener(&Listeners::uploadProgressDelegate);
}

void HttpNetworkQueue::setUploadProgressDelegate(HttpProgressDelegate* delegate)
{
    // Setting a progress delegate also resets it at once to 0 out of 1.
    setListener(&Listeners::uploadProgressDelegate, delegate);
    resetProgressDelegate(delegate);
}

HttpProgressDelegate* HttpNetworkQueue::downloadProgressDelegate()
{
    return listener(&Listeners::downloadProgressDelegate);
}

void HttpNetworkQueue::setDownloadProgressDelegate(HttpProgressDelegate* delegate)
{
    setListener(&Listeners::downloadProgressDelegate, delegate);
    resetProgressDelegate(delegate);
}

void HttpNetworkQueue::resetProgressDelegate(HttpProgressDelegate* listener)
{
    // Values are fractions: an indicator keeping its own maximum (a progress
    // bar's is 100) would stop at 1%.
    HttpRequest::setIndicatorMaximum(listener);
    HttpRequest::updateProgressIndicator(listener, 0, 1);
}

// What requests ask.

bool HttpNetworkQueue::respondsToWillRedirect() const
{
    std::lock_guard lock(m_lock);
    // A redirect is reported only when both the selector and the delegate are set.
    return m_listeners.requestWillRedirectSelector && m_listeners.delegate;
}

bool HttpNetworkQueue::respondsToAuthenticationNeeded() const
{
    std::lock_guard lock(m_lock);
    return m_listeners.delegate && m_listeners.delegate->respondsToAuthenticationNeeded();
}

bool HttpNetworkQueue::respondsToProxyAuthenticationNeeded() const
{
    std::lock_guard lock(m_lock);
    return m_listeners.delegate && m_listeners.delegate->respondsToProxyAuthenticationNeeded();
}

// Reports.

void HttpNetworkQueue::requestStarted(HttpRequest& request)
{
    logDebug("requestStarted");
    auto* listener = delegate();
    auto selector = requestDidStartSelector();
    // Each report is sent only when both the delegate and its selector are set.
    if (listener && selector)
        selector(*listener, request);
}

void HttpNetworkQueue::requestDidReceiveResponseHeaders(HttpRequest& request, const HttpHeaders& headers)
{
    auto* listener = delegate();
    auto selector = requestDidReceiveResponseHeadersSelector();
    if (listener && selector)
        selector(*listener, request, headers);
}

void HttpNetworkQueue::requestWillRedirectToURL(HttpRequest& request, const Url& url)
{
    auto* listener = delegate();
    auto selector = requestWillRedirectSelector();
    if (listener && selector)
        selector(*listener, request, url);
}

void HttpNetworkQueue::requestFinished(HttpRequest& request)
{
    // fetch_sub returns the count before the decrement. With three requests added, the third to
    // end computes 0 and triggers queueDidFinish.
    int remaining = m_requestsCount.fetch_sub(1) - 1;
    auto* listener = delegate();
    auto selector = requestDidFinishSelector();
    if (listener && selector)
        selector(*listener, request);
    sendQueueDidFinishIfDone(remaining);
}

void HttpNetworkQueue::requestFailed(HttpRequest& request)
{
    int remaining = m_requestsCount.fetch_sub(1) - 1;
    auto* listener = delegate();
    auto selector = requestDidFailSelector();
    if (listener && selector)
        selector(*listener, request);
    sendQueueDidFinishIfDone(remaining);
    // Cancelling comes after the failure and queue reports. It is skipped when this was the last
    // request, and it also zeroes all progress totals.
    if (shouldCancelAllRequestsOnFailure() && remaining > 0)
        cancelAllOperations();
}

void HttpNetworkQueue::sendQueueDidFinishIfDone(int remaining)
{
    if (remaining != 0)
        return;
    auto* listener = delegate();
    auto selector = queueDidFinishSelector();
    if (listener && selector)
        selector(*listener, *this);
}

void HttpNetworkQueue::authenticationNeededForRequest(HttpRequest& request)
{
    // A delegate method is called only when the delegate says it responds to it.
    if (auto* listener = delegate(); listener && listener->respondsToAuthenticationNeeded())
        listener->authenticationNeededForRequest(request);
}

void HttpNetworkQueue::proxyAuthenticationNeededForRequest(HttpRequest& request)
{
    if (auto* listener = delegate(); listener && listener->respondsToProxyAuthenticationNeeded())
        listener->proxyAuthenticationNeededForRequest(request);
}

// Progress.

void HttpNetworkQueue::addToTotalUpload(int64_t amount)
{
    // Unsigned wrap-around makes a negative amount a subtraction.
    m_totalBytesToUpload.fetch_add(static_cast<uint64_t>(amount));
}

void HttpNetworkQueue::addToTotalDownload(int64_t amount)
{
    // Same wrap-around arithmetic as addToTotalUpload: a total of 500 plus an amount of -200
    // leaves 300.
    m_totalBytesToDownload.fetch_add(static_cast<uint64_t>(amount));
}

void HttpNetworkQueue::requestIncrementUploadSizeBy(HttpRequest&, int64_t amount)
{
    addToTotalUpload(amount);
}

void HttpNetworkQueue::requestIncrementDownloadSizeBy(HttpRequest&, int64_t amount)
{
    addToTotalDownload(amount);
}

void HttpNetworkQueue::requestDidSendBytes(HttpRequest&, int64_t amount)
{
    // fetch_add returns the old total, so adding amount gives the new one. Example: 1000 bytes
    // sent and 500 more give 1500, measured against totalBytesToUpload().
    uint64_t sent = m_bytesUploadedSoFar.fetch_add(static_cast<uint64_t>(amount)) + static_cast<uint64_t>(amount);
    if (auto* listener = uploadProgressDelegate())
        HttpRequest::updateProgressIndicator(listener, sent, totalBytesToUpload());
}

void HttpNetworkQueue::requestDidReceiveBytes(HttpRequest&, int64_t amount)
{
    uint64_t received = m_bytesDownloadedSoFar.fetch_add(static_cast<uint64_t>(amount)) + static_cast<uint64_t>(amount);
    if (auto* listener = downloadProgressDelegate())
        HttpRequest::updateProgressIndicator(listener, received, totalBytesToDownload());
}

}
