#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/HttpRequest.h"
#include "http/HttpRequestDelegate.h"
#include "platform/core/Error.h"
#include "platform/core/OperationQueue.h"

namespace montrelle {

class HttpNetworkQueue;

// The listener of a batch. The queue calls only the handlers it was given
// (see HttpNetworkQueue's selectors); these are what they usually call.
class HttpNetworkQueueDelegate : public HttpRequestDelegate {
public:
    virtual void queueFinished(HttpNetworkQueue&) { }
};

// A batch of requests on an operation queue of its own: 4 at once, suspended
// until `go`. It tells one delegate of each request's start, headers,
// redirect, success and failure and of the end of the batch, may cancel the
// batch at the first failure, and adds the requests' progress up, in bytes
// (with HEAD requests that learn the GETs' sizes before the batch starts) or
// in whole requests. It is the queue listener of every request it runs.
//
// Reports arrive on the main thread; requests may be added from any thread,
// so the counters are atomic.
class HttpNetworkQueue : public HttpRequestQueueListener {
public:
    using RequestSelector = std::function<void(HttpNetworkQueueDelegate&, HttpRequest&)>;
    using HeadersSelector = std::function<void(HttpNetworkQueueDelegate&, HttpRequest&, const HttpHeaders&)>;
    using UrlSelector = std::function<void(HttpNetworkQueueDelegate&, HttpRequest&, const Url&)>;
    using QueueSelector = std::function<void(HttpNetworkQueueDelegate&, HttpNetworkQueue&)>;
    using UserInfo = std::map<std::string, std::string>;

    static constexpr const char* InvalidRequestName = "AttemptToAddInvalidRequest";

    static std::unique_ptr<HttpNetworkQueue> queue();
    HttpNetworkQueue();
    ~HttpNetworkQueue() override;
    HttpNetworkQueue(const HttpNetworkQueue&) = delete;
    HttpNetworkQueue& operator=(const HttpNetworkQueue&) = delete;

    // A new suspended, empty queue with this one's listeners and settings.
    std::unique_ptr<HttpNetworkQueue> copy();

    // Anything but an HttpRequest is refused with an error named
    // "AttemptToAddInvalidRequest", and the queue is left as it was.
    ErrorOr<void> addOperation(std::shared_ptr<Operation> operation);
    // A HEAD twin (HttpRequest::HEADRequest): run first, not counted.
    void addHEADOperation(std::shared_ptr<Operation> operation);
    void go();
    void setSuspended(bool suspended);
    bool isSuspended();
    // Cancels everything, forgets the listeners and suspends the queue again.
    void reset();
    void cancelAllOperations();

    // The operation queue underneath.
    size_t maxConcurrentOperationCount();
    void setMaxConcurrentOperationCount(size_t count);
    size_t operationCount();
    std::vector<std::shared_ptr<Operation>> operations();

    HttpNetworkQueueDelegate* delegate();
    void setDelegate(HttpNetworkQueueDelegate* delegate);
    RequestSelector requestDidStartSelector();
    void setRequestDidStartSelector(RequestSelector selector);
    HeadersSelector requestDidReceiveResponseHeadersSelector();
    void setRequestDidReceiveResponseHeadersSelector(HeadersSelector selector);
    // Set, it makes requests ask before following a redirect.
    UrlSelector requestWillRedirectSelector();
    void setRequestWillRedirectSelector(UrlSelector selector);
    RequestSelector requestDidFinishSelector();
    void setRequestDidFinishSelector(RequestSelector selector);
    RequestSelector requestDidFailSelector();
    void setRequestDidFailSelector(RequestSelector selector);
    QueueSelector queueDidFinishSelector();
    void setQueueDidFinishSelector(QueueSelector selector);

    HttpProgressDelegate* uploadProgressDelegate();
    void setUploadProgressDelegate(HttpProgressDelegate* delegate);
    HttpProgressDelegate* downloadProgressDelegate();
    void setDownloadProgressDelegate(HttpProgressDelegate* delegate);

    int requestsCount() const { return m_requestsCount.load(); }
    void setRequestsCount(int count) { m_requestsCount.store(count); }
    uint64_t bytesUploadedSoFar() const { return m_bytesUploadedSoFar.load(); }
    void setBytesUploadedSoFar(uint64_t value) { m_bytesUploadedSoFar.store(value); }
    uint64_t totalBytesToUpload() const { return m_totalBytesToUpload.load(); }
    void setTotalBytesToUpload(uint64_t value) { m_totalBytesToUpload.store(value); }
    uint64_t bytesDownloadedSoFar() const { return m_bytesDownloadedSoFar.load(); }
    void setBytesDownloadedSoFar(uint64_t value) { m_bytesDownloadedSoFar.store(value); }
    uint64_t totalBytesToDownload() const { return m_totalBytesToDownload.load(); }
    void setTotalBytesToDownload(uint64_t value) { m_totalBytesToDownload.store(value); }
    bool shouldCancelAllRequestsOnFailure() const { return m_shouldCancelAllRequestsOnFailure.load(); }
    void setShouldCancelAllRequestsOnFailure(bool on) { m_shouldCancelAllRequestsOnFailure.store(on); }
    bool showAccurateProgress() const { return m_showAccurateProgress.load(); }
    void setShowAccurateProgress(bool on) { m_showAccurateProgress.store(on); }
    UserInfo userInfo();
    void setUserInfo(UserInfo info);

    // What requests hear back when they ask whether the queue answers.
    bool respondsToWillRedirect() const override;
    bool respondsToAuthenticationNeeded() const override;
    bool respondsToProxyAuthenticationNeeded() const override;

    // Reports of the requests, on the main thread.
    void requestStarted(HttpRequest& request) override;
    void requestDidReceiveResponseHeaders(HttpRequest& request, const HttpHeaders& headers) override;
    void requestWillRedirectToURL(HttpRequest& request, const Url& url) override;
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void authenticationNeededForRequest(HttpRequest& request) override;
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override;
    void requestIncrementUploadSizeBy(HttpRequest& request, int64_t amount) override;
    void requestIncrementDownloadSizeBy(HttpRequest& request, int64_t amount) override;
    void requestDidSendBytes(HttpRequest& request, int64_t amount) override;
    void requestDidReceiveBytes(HttpRequest& request, int64_t amount) override;

private:
    // Puts a listener back to 0 of 1.
    static void resetProgressDelegate(HttpProgressDelegate* listener);
    void addToTotalUpload(int64_t amount);
    void addToTotalDownload(int64_t amount);
    // The batch's end, once no counted request is left.
    void sendQueueDidFinishIfDone(int remaining);

    std::shared_ptr<OperationQueue> m_operations;

    // Who hears of the batch and what it carries for them. Set from any
    // thread, read on the main thread at every report: the whole group sits
    // behind m_lock, read and written only through listener/setListener.
    struct Listeners {
        HttpNetworkQueueDelegate* delegate = nullptr;
        RequestSelector requestDidStartSelector;
        HeadersSelector requestDidReceiveResponseHeadersSelector;
        UrlSelector requestWillRedirectSelector;
        RequestSelector requestDidFinishSelector;
        RequestSelector requestDidFailSelector;
        QueueSelector queueDidFinishSelector;
        HttpProgressDelegate* uploadProgressDelegate = nullptr;
        HttpProgressDelegate* downloadProgressDelegate = nullptr;
        UserInfo userInfo;
    };
    template <typename T>
    T listener(T Listeners::*field) const
    {
        std::lock_guard lock(m_lock);
        return m_listeners.*field;
    }
    template <typename T>
    void setListener(T Listeners::*field, T value)
    {
        std::lock_guard lock(m_lock);
        m_listeners.*field = std::move(value);
    }

    mutable std::mutex m_lock;
    Listeners m_listeners;

    std::atomic<uint64_t> m_bytesUploadedSoFar { 0 };
    std::atomic<uint64_t> m_totalBytesToUpload { 0 };
    std::atomic<uint64_t> m_bytesDownloadedSoFar { 0 };
    std::atomic<uint64_t> m_totalBytesToDownload { 0 };
    std::atomic<bool> m_shouldCancelAllRequestsOnFailure { true };
    std::atomic<int> m_requestsCount { 0 };
    std::atomic<bool> m_showAccurateProgress { false };
};

}
