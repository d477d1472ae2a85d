// A request's life outside the steps of sending and receiving: class settings, delegates, reports and their order, failure.

#include "http/HttpRequest.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "http/HttpCacheControl.h"
#include "http/HttpCacheError.h"
#include "http/HttpDataDecompressor.h"
#include "http/HttpInputStream.h"
#include "http/HttpRequestState.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Random.h"
#include "platform/core/SystemError.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpDate.h"
#include "platform/net/MimeType.h"
#include "platform/core/TemporaryFile.h"
#include "platform/net/NetworkThread.h"

#ifndef MONTRELLE_VERSION
// The version put into the default user agent when the build does not define one.
#define MONTRELLE_VERSION "1.0"
#endif

namespace montrelle {

// A function-local static is initialised once, even when two threads reach it together. Because
// the pointer is never deleted, no destructor runs at exit, so code that runs during static
// teardown can still reach the state. The shared queue is created along with the state, so
// sharedQueue() never finds it empty.
HttpRequestState& HttpRequestState::shared()
{
    // Made on first use, whichever request class comes first, and kept for
    // the life of the process.
    static HttpRequestState* state = [] {
        auto* made = new HttpRequestState;
        made->sharedQueue = OperationQueue::create(4);
        return made;
    }();
    return *state;
}

// A null stream is ignored. With no loop, or when already on the stream's loop, the stream is
// closed at once. Otherwise the close is posted, and the lambda holds a shared reference that
// keeps the stream alive until its loop runs the close.
void closeStreamOnItsLoop(std::shared_ptr<HttpReadStream> stream, std::shared_ptr<RunLoop> loop)
{
    if (!stream)
        return;
    if (!loop || loop->isCurrent()) {
        stream->close();
        return;
    }
    loop->post([stream = std::move(stream)] { stream->close(); });
}

std::string temporaryFilePath()
{
    return TemporaryFile::uniquePath();
}

namespace {

// Every request error below is built in NetworkRequestErrorDomain with its type as the code.
Error sharedError(int code, const char* message)
{
    return Error(NetworkRequestErrorDomain, code, message);
}

}

// Each of these errors is built once on first call, and every caller gets a reference to that same
// object.
const Error& HttpRequest::HttpRequestTimedOutError()
{
    static const Error error = sharedError(HttpRequestTimedOutErrorType, "The request timed out");
    return error;
}

const Error& HttpRequest::HttpAuthenticationError()
{
    static const Error error = sharedError(HttpAuthenticationErrorType, "Authentication needed");
    return error;
}

const Error& HttpRequest::HttpRequestCancelledError()
{
    static const Error error = sharedError(HttpRequestCancelledErrorType, "The request was cancelled");
    return error;
}

const Error& HttpRequest::HttpUnableToCreateRequestError()
{
    static const Error error = sharedError(HttpUnableToCreateRequestErrorType, "Unable to create request (bad url?)");
    return error;
}

const Error& HttpRequest::HttpTooMuchRedirectionError()
{
    static const Error error = sharedError(HttpTooMuchRedirectionErrorType, "The request failed because it redirected too many times");
    return error;
}

// The class defaults are copied in now, so later changes to them only affect requests created
// afterwards. The default selectors forward to the delegate methods of the same name.
HttpRequest::HttpRequest(const std::optional<Url>& url)
{
    auto& state = HttpRequestState::shared();
    m_settings.timeOutSeconds = defaultTimeOutSeconds();
    m_settings.maximumBodySizeInMemory = defaultMaximumBodySizeInMemory();
    m_published.blocks = std::make_unique<HttpRequestBlocks>();
    m_published.didStartSelector = [](HttpRequestDelegate& d, HttpRequest& r) { d.requestStarted(r); };
    m_published.didReceiveResponseHeadersSelector = [](HttpRequestDelegate& d, HttpRequest& r, const HttpHeaders& h) { d.requestDidReceiveResponseHeaders(r, h); };
    m_published.willRedirectSelector = [](HttpRequestDelegate& d, HttpRequest& r, const Url& u) { d.requestWillRedirectToURL(r, u); };
    m_published.didFinishSelector = [](HttpRequestDelegate& d, HttpRequest& r) { d.requestFinished(r); };
    m_published.didFailSelector = [](HttpRequestDelegate& d, HttpRequest& r) { d.requestFailed(r); };
    m_published.didReceiveDataSelector = [](HttpRequestDelegate& d, HttpRequest& r, const std::string& data) { d.requestDidReceiveData(r, data); };
    setURL(url);
    // Taken last, after defaultTimeOutSeconds and defaultMaximumBodySizeInMemory have each taken
    // and released classMonitor on their own.
    std::lock_guard lock(state.classMonitor);
    m_published.downloadCache = state.defaultCache;
}

// The status timer is removed only when this thread runs its loop. The read stream is left open
// while its connection can be reused, so a later request can keep using it. Descriptors of -1 mean
// no file was opened.
HttpRequest::~HttpRequest()
{
    // The loop that ran the request has let go of it by now: streams and
    // files are ours to close.
    if (m_transfer.statusTimer && m_published.loop && m_published.loop->isCurrent())
        m_published.loop->removeSource(m_transfer.statusTimer);
    if (m_transfer.readStream && !m_published.connectionCanBeReused)
        closeStreamOnItsLoop(m_transfer.readStream, m_published.loop);
    if (m_transfer.fileDownloadOutputFd >= 0)
        ::close(m_transfer.fileDownloadOutputFd);
    if (m_transfer.inflatedFileDownloadOutputFd >= 0)
        ::close(m_transfer.inflatedFileDownloadOutputFd);
    if (m_published.postBodyWriteFd >= 0)
        ::close(m_published.postBodyWriteFd);
    // With resume allowed, the partial download stays on disk so a later request can continue it.
    if (!m_settings.allowResumeForFileDownloads && !m_published.temporaryFileDownloadPath.empty())
        ::unlink(m_published.temporaryFileDownloadPath.c_str());
    if (!m_published.temporaryUncompressedDataDownloadPath.empty())
        ::unlink(m_published.temporaryUncompressedDataDownloadPath.c_str());
    // Post body files are removed only when the request created them itself; files the caller
    // supplied are never deleted.
    if (m_published.didCreateTemporaryPostDataFile) {
        if (!m_published.postBodyFilePath.empty())
            ::unlink(m_published.postBodyFilePath.c_str());
        if (!m_published.compressedPostBodyFilePath.empty())
            ::unlink(m_published.compressedPostBodyFilePath.c_str());
    }
    // Runs last, after every stream and file is closed, and leaves an empty block set behind.
    releaseBlocksOnMainThread();
}

// Returns false while the settings are still open. Once they are frozen, it logs the setting's
// name and returns true, and the caller is expected to leave the value as it was.
bool HttpRequest::settingRefused(const char* name)
{
    if (!m_settingsFrozen.load())
        return false;
    logWarning(std::string("HttpRequest: ") + name + " cannot change once the request has started; it keeps its value");
    return true;
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(const std::optional<Url>& url)
{
    return make<HttpRequest>(url);
}

// Sets the cache after construction, replacing the default cache the constructor copied in, then
// sets the policy.
std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(const std::optional<Url>& url, HttpCacheDelegate* cache, int cachePolicy)
{
    auto request = make<HttpRequest>(url);
    request->setDownloadCache(cache);
    request->setCachePolicy(cachePolicy);
    return request;
}

// Each class default is read and written under classMonitor, and a request reads them only in its
// constructor.
uint64_t HttpRequest::defaultMaximumBodySizeInMemory()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    return state.defaultMaximumBodySizeInMemory;
}

void HttpRequest::setDefaultMaximumBodySizeInMemory(uint64_t bytes)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    state.defaultMaximumBodySizeInMemory = bytes;
}

double HttpRequest::defaultTimeOutSeconds()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    return state.defaultTimeOutSeconds;
}

void HttpRequest::setDefaultTimeOutSeconds(double seconds)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    state.defaultTimeOutSeconds = seconds;
}

std::shared_ptr<OperationQueue> HttpRequest::sharedQueue()
{
    return HttpRequestState::shared().sharedQueue;
}

// The argument is ignored: every request runs on the one shared network thread's loop.
std::shared_ptr<RunLoop> HttpRequest::threadForRequest(HttpRequest*)
{
    return NetworkThread::shared().loop();
}

// Reads the count of running requests under connectionsLock, the lock that guards that count.
bool HttpRequest::isNetworkInUse()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    return state.runningRequestCount != 0;
}

void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool on)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    state.shouldUpdateNetworkActivityIndicator = on;
}

void HttpRequest::hideNetworkActivityIndicatorAfterDelay()
{
    // No indicator to hide on this desktop; the check keeps the shape for a
    // platform that has one.
    hideNetworkActivityIndicatorIfNeeded();
}

// Both the check and the hide run under connectionsLock, so the count cannot change between them.
void HttpRequest::hideNetworkActivityIndicatorIfNeeded()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    if (state.runningRequestCount == 0)
        hideNetworkActivityIndicator();
}

HttpCacheDelegate* HttpRequest::defaultCache()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    return state.defaultCache;
}

void HttpRequest::setDefaultCache(HttpCacheDelegate* cache)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    state.defaultCache = cache;
}

// Listeners. They live under the field lock rather than the request's big
// lock, so a delivery on the main thread never waits for a request that is
// busy on the network thread.

HttpRequestDelegate* HttpRequest::delegate()
{
    std::lock_guard lock(m_publishedLock);
    return m_published.delegate;
}

void HttpRequest::setDelegate(HttpRequestDelegate* delegate)
{
    std::lock_guard lock(m_publishedLock);
    m_published.delegate = delegate;
}

HttpRequestQueueListener* HttpRequest::queue()
{
    std::lock_guard lock(m_publishedLock);
    return m_published.queue;
}

void HttpRequest::setQueue(HttpRequestQueueListener* queue)
{
    std::lock_guard lock(m_publishedLock);
    m_published.queue = queue;
}

HttpProgressDelegate* HttpRequest::uploadProgressDelegate()
{
    std::lock_guard lock(m_publishedLock);
    return m_published.uploadProgressDelegate;
}

// The field lock is released before setIndicatorMaximum runs, because that call may reach the
// listener directly on the main thread. Passing null clears the listener and leaves any indicator
// alone.
void HttpRequest::setUploadProgressDelegate(HttpProgressDelegate* delegate)
{
    {
        std::lock_guard lock(m_publishedLock);
        m_published.uploadProgressDelegate = delegate;
    }
    setIndicatorMaximum(delegate);
}

HttpProgressDelegate* HttpRequest::downloadProgressDelegate()
{
    std::lock_guard lock(m_publishedLock);
    return m_published.downloadProgressDelegate;
}

void HttpRequest::setDownloadProgressDelegate(HttpProgressDelegate* delegate)
{
    {
        std::lock_guard lock(m_publishedLock);
        m_published.downloadProgressDelegate = delegate;
    }
    setIndicatorMaximum(delegate);
}

// Values are fractions: a listener's maximum is 1.0 from the moment it is
// attached, before any value reaches it.
void HttpRequest::setIndicatorMaximum(HttpProgressDelegate* listener)
{
    // A null listener is skipped. Off the main thread, the raw pointer is posted, so the listener
    // must still exist when the main thread runs the task.
    if (!listener)
        return;
    if (MainThread::isMainThread())
        listener->setMaxValue(1.0);
    else
        MainThread::post([listener] { listener->setMaxValue(1.0); });
}

// Writes through a pointer to member into the current block set. The set is never null, because
// releaseBlocksOnMainThread always puts a fresh one in its place.
template <typename T>
void HttpRequest::setBlock(T HttpRequestBlocks::*block, T value)
{
    std::lock_guard lock(m_publishedLock);
    (*m_published.blocks).*block = std::move(value);
}

void HttpRequest::setDidStartSelector(Selector value)
{
    publish(&Published::didStartSelector, std::move(value));
}

void HttpRequest::setDidReceiveResponseHeadersSelector(HeadersSelector value)
{
    publish(&Published::didReceiveResponseHeadersSelector, std::move(value));
}

void HttpRequest::setWillRedirectSelector(UrlSelector value)
{
    publish(&Published::willRedirectSelector, std::move(value));
}

void HttpRequest::setDidFinishSelector(Selector value)
{
    publish(&Published::didFinishSelector, std::move(value));
}

void HttpRequest::setDidFailSelector(Selector value)
{
    publish(&Published::didFailSelector, std::move(value));
}

void HttpRequest::setStartedBlock(Block value)
{
    setBlock(&HttpRequestBlocks::startedBlock, std::move(value));
}

void HttpRequest::setHeadersReceivedBlock(HeadersBlock value)
{
    setBlock(&HttpRequestBlocks::headersReceivedBlock, std::move(value));
}

void HttpRequest::setCompletionBlock(Block value)
{
    setBlock(&HttpRequestBlocks::completionBlock, std::move(value));
}

void HttpRequest::setFailedBlock(Block value)
{
    setBlock(&HttpRequestBlocks::failureBlock, std::move(value));
}

void HttpRequest::setBytesReceivedBlock(SizeBlock value)
{
    setBlock(&HttpRequestBlocks::bytesReceivedBlock, std::move(value));
}

void HttpRequest::setBytesSentBlock(SizeBlock value)
{
    setBlock(&HttpRequestBlocks::bytesSentBlock, std::move(value));
}

void HttpRequest::setDownloadSizeIncrementedBlock(DeltaBlock value)
{
    setBlock(&HttpRequestBlocks::downloadSizeIncrementedBlock, std::move(value));
}

void HttpRequest::setUploadSizeIncrementedBlock(DeltaBlock value)
{
    setBlock(&HttpRequestBlocks::uploadSizeIncrementedBlock, std::move(value));
}

void HttpRequest::setDataReceivedBlock(DataBlock value)
{
    setBlock(&HttpRequestBlocks::dataReceivedBlock, std::move(value));
}

void HttpRequest::setAuthenticationNeededBlock(Block value)
{
    setBlock(&HttpRequestBlocks::authenticationNeededBlock, std::move(value));
}

void HttpRequest::setProxyAuthenticationNeededBlock(Block value)
{
    setBlock(&HttpRequestBlocks::proxyAuthenticationNeededBlock, std::move(value));
}

void HttpRequest::setRequestRedirectedBlock(Block value)
{
    setBlock(&HttpRequestBlocks::requestRedirectedBlock, std::move(value));
}

// The selector and its flag are stored under one lock, so deliverReceivedData always reads a
// matching pair.
void HttpRequest::setDidReceiveDataSelector(DataSelector s, bool delegateResponds)
{
    std::lock_guard lock(m_publishedLock);
    m_published.didReceiveDataSelector = std::move(s);
    m_published.delegateRespondsToDataSelector = delegateResponds;
}

// The blocks are swapped for an empty set, so later setBlock and currentBlock calls still find an
// object. On the main thread, the old set dies when the unique_ptr goes out of scope at the
// return.
void HttpRequest::releaseBlocksOnMainThread()
{
    std::unique_ptr<HttpRequestBlocks> blocks;
    {
        std::lock_guard lock(m_publishedLock);
        blocks = std::move(m_published.blocks);
        m_published.blocks = std::make_unique<HttpRequestBlocks>();
    }
    // A block may hold objects that must die on the main thread.
    if (MainThread::isMainThread())
        return;
    // Off the main thread, ownership passes into the posted task, and the blocks are destroyed
    // when the last copy of that task goes.
    auto held = std::shared_ptr<HttpRequestBlocks>(blocks.release());
    MainThread::post([held] { (void)held; });
}

// Reports.

void HttpRequest::postToMainThread(std::function<void(HttpRequest&)> report)
{
    if (MainThread::isMainThread()) {
        report(*this);
        return;
    }
    MainThread::post([self = self(), report = std::move(report)] { report(*self); });
}

// Each listener is read again just before it is called: a delegate call
// may clear the block or the queue that would come next.
template <typename SelectorType>
std::pair<HttpRequestDelegate*, SelectorType> HttpRequest::delegateAndSelector(SelectorType Published::*selector)
{
    std::lock_guard lock(m_publishedLock);
    return { m_published.delegate, m_published.*selector };
}

// Returns a copy of the block, so it can be called after the lock is released even if it replaces
// or clears itself.
template <typename BlockType>
BlockType HttpRequest::currentBlock(BlockType HttpRequestBlocks::*block)
{
    std::lock_guard lock(m_publishedLock);
    return (*m_published.blocks).*block;
}

// Skipped once an error is set, and for a request that has a main request. The order is delegate
// selector, then block, then queue, so a queue always hears last.
void HttpRequest::requestStarted()
{
    if (error() || mainRequest())
        return;
    postToMainThread([](HttpRequest& r) {
        if (auto [delegate, selector] = r.delegateAndSelector(&Published::didStartSelector); delegate && selector)
            selector(*delegate, r);
        if (auto block = r.currentBlock(&HttpRequestBlocks::startedBlock))
            block();
        if (auto* queue = r.queue())
            queue->requestStarted(r);
    });
}

void HttpRequest::requestReceivedResponseHeaders(const HttpHeaders& headers)
{
    if (error() || mainRequest())
        return;
    postToMainThread([headers](HttpRequest& r) {
        if (auto [delegate, selector] = r.delegateAndSelector(&Published::didReceiveResponseHeadersSelector); delegate && selector)
            selector(*delegate, r, headers);
        if (auto block = r.currentBlock(&HttpRequestBlocks::headersReceivedBlock))
            block(headers);
        if (auto* queue = r.queue())
            queue->requestDidReceiveResponseHeaders(r, headers);
    });
}

// Both the delegate and the queue must say they respond to the redirect; this report has no block.
void HttpRequest::requestWillRedirectToURL(const Url& url)
{
    if (error() || mainRequest())
        return;
    postToMainThread([url](HttpRequest& r) {
        if (auto [delegate, selector] = r.delegateAndSelector(&Published::willRedirectSelector); delegate && selector && delegate->respondsToWillRedirect())
            selector(*delegate, r, url);
        auto* queue = r.queue();
        if (queue && queue->respondsToWillRedirect())
            queue->requestWillRedirectToURL(r, url);
    });
}

// The delegate is called directly rather than through a selector, and the queue is not told.
void HttpRequest::requestRedirected()
{
    if (error() || mainRequest())
        return;
    postToMainThread([](HttpRequest& r) {
        if (auto* delegate = r.delegate())
            delegate->requestRedirected(r);
        if (auto block = r.currentBlock(&HttpRequestBlocks::requestRedirectedBlock))
            block();
    });
}

// On the main thread the data is delivered at once.
void HttpRequest::passOnReceivedData(std::string_view data)
{
    if (MainThread::isMainThread()) {
        deliverReceivedData(std::string(data));
        return;
    }
    // A spare string keeps the capacity of an earlier piece, so a steady download does not
    // allocate for every read.
    std::string piece;
    {
        std::lock_guard lock(m_receivedData.lock);
        if (!m_receivedData.spare.empty()) {
            piece = std::move(m_receivedData.spare.back());
            m_receivedData.spare.pop_back();
        }
    }
    // The copy is made outside the lock, so a large piece does not hold up the main thread's
    // drain.
    piece.assign(data);
    {
        std::lock_guard lock(m_receivedData.lock);
        m_receivedData.pending.push_back(std::move(piece));
        // The task already posted hands this piece over too, before any
        // report posted after it: the order of the pieces and the end stays.
        if (std::exchange(m_receivedData.posted, true))
            return;
    }
    postToMainThread([](HttpRequest& r) { r.deliverPendingData(); });
}

namespace {

// Enough for the pieces read while the main thread hands some over; at
// most 2 MiB of a fast download.
constexpr size_t kSpareBuffers = 8;

}

// Drains the pieces in arrival order. The lock is released around each delivery, so the network
// thread can keep appending, and anything appended meanwhile is delivered by this same loop.
void HttpRequest::deliverPendingData()
{
    std::unique_lock lock(m_receivedData.lock);
    while (!m_receivedData.pending.empty()) {
        std::string piece = std::move(m_receivedData.pending.front());
        m_receivedData.pending.pop_front();
        lock.unlock();
        deliverReceivedData(piece);
        lock.lock();
        // A buffer goes back to the spares only while fewer than kSpareBuffers are held and the
        // request is not finished, so a finished request holds no spare buffers.
        if (m_receivedData.spare.size() < kSpareBuffers && !isFinished())
            m_receivedData.spare.push_back(std::move(piece));
    }
    // Cleared under the lock only after the queue is found empty. A piece pushed later sees false
    // and posts a new task. For example, with A posting and B not, the drain delivers A and B; C
    // then posts again.
    m_receivedData.posted = false;
}

// The selector runs when the delegate was marked as responding when the selector was set, or says
// now that it responds. The block runs after it either way.
void HttpRequest::deliverReceivedData(const std::string& data)
{
    bool responds;
    {
        std::lock_guard lock(m_publishedLock);
        responds = m_published.delegateRespondsToDataSelector;
    }
    if (auto [delegate, selector] = delegateAndSelector(&Published::didReceiveDataSelector); delegate && selector && (responds || delegate->respondsToDidReceiveData()))
        selector(*delegate, *this, data);
    if (auto block = currentBlock(&HttpRequestBlocks::dataReceivedBlock))
        block(data);
}

// The buffers are swapped into a local that was declared before the lock, so the lock is released
// first and the memory is freed outside it.
void HttpRequest::releaseSpareBuffers()
{
    std::vector<std::string> spare;
    std::lock_guard lock(m_receivedData.lock);
    spare.swap(m_receivedData.spare);
}

// Skipped on error or for a request with a main request. A PAC file request reports on the current
// thread at once instead of posting.
void HttpRequest::requestFinished()
{
    if (error() || mainRequest())
        return;
    if (isPACFileRequest())
        reportFinished();
    else
        postToMainThread([](HttpRequest& r) { r.reportFinished(); });
    // A subclass's own look at the end: queued behind the report, and the
    // request never waits for it, since it may be holding its own lock here.
    if (hasRequestFinishedHook())
        postToMainThread([](HttpRequest& r) { r.requestFinishedHook(); });
}

// Delegate selector, then completion block, then queue: a queue learns of the end after the
// request's own listeners.
void HttpRequest::reportFinished()
{
    if (auto [delegate, selector] = delegateAndSelector(&Published::didFinishSelector); delegate && selector)
        selector(*delegate, *this);
    if (auto block = currentBlock(&HttpRequestBlocks::completionBlock))
        block();
    if (auto* queue = this->queue())
        queue->requestFinished(*this);
}

// The same order as reportFinished: selector, block, then queue.
void HttpRequest::reportFailure()
{
    if (auto [delegate, selector] = delegateAndSelector(&Published::didFailSelector); delegate && selector)
        selector(*delegate, *this);
    if (auto block = currentBlock(&HttpRequestBlocks::failureBlock))
        block();
    if (auto* queue = this->queue())
        queue->requestFailed(*this);
}

// The request is marked complete before anything else. Only an authentication error or a
// too-many-redirects error leaves the connection and read stream untouched; every other error
// drops the persistent connection, marks it not reusable and destroys the stream.
void HttpRequest::failWithError(const Error& theError)
{
    auto& state = HttpRequestState::shared();
    setComplete(true);
    if (theError.code != HttpAuthenticationErrorType && theError.code != HttpTooMuchRedirectionErrorType) {
        dropPersistentConnection();
        // This connection is not to be kept, whatever the response said.
        setConnectionCanBeReused(false);
        destroyReadStream();
    }
    // A connection still kept has its expiry pushed to now plus the persistent timeout, under the
    // pool's lock.
    if (connectionCanBeReused() && m_transfer.connectionInfo) {
        std::lock_guard lock(state.connectionsLock);
        m_transfer.connectionInfo->expires = Clock::now() + persistentConnectionTimeoutSeconds();
    }
    // A request fails only once: a cancelled request, or one that already has an error, keeps its
    // first outcome.
    if (isCancelled() || error())
        return;
    // A cancelled request stays cancelled, and a request that found nothing
    // stored has nothing to fall back on.
    if (auto* cache = downloadCache(); cache && (cachePolicy() & 64) && !m_transfer.cancelling && theError.domain != HttpCacheErrorDomain
        && cache->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
    }
    setError(theError);
    HttpRequest* target = this;
    // A sub-request's error is set on its main request too, and the failure is reported by the
    // main request, not by this one.
    if (auto* main = mainRequest()) {
        main->setError(theError);
        target = main;
    }
    if (isPACFileRequest()) {
        target->reportFailure();
    } else if (target == this) {
        postToMainThread([](HttpRequest& r) { r.reportFailure(); });
    } else {
        // The main request is posted with its own strong reference, even from the main thread,
        // because postToMainThread would report on this request instead.
        auto keep = target->self();
        MainThread::post([keep] { keep->reportFailure(); });
    }
    // Marked finished only while in progress and not being cancelled.
    if (m_inProgress.load() && !m_transfer.cancelling)
        markAsFinished();
}

// Session cookies, the agent and small class services.

std::vector<Cookie> HttpRequest::sessionCookies()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.sessionCookiesLock);
    if (!state.sessionCookies)
        setSessionCookies({});
    return *state.sessionCookies;
}

// Each old cookie is deleted from the shared cookie store before the list is replaced. The new
// cookies are only kept in the list; they are not added to the store here.
void HttpRequest::setSessionCookies(std::vector<Cookie> cookies)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.sessionCookiesLock);
    if (state.sessionCookies) {
        for (const auto& cookie : *state.sessionCookies)
            CookieStore::shared().deleteCookie(cookie);
    }
    state.sessionCookies = std::move(cookies);
}

// Domain, path and name together identify a cookie. The older match is removed and the new one
// goes at the end: adding b' over [a, b, c] gives [a, c, b'].
void HttpRequest::addSessionCookie(const Cookie& cookie)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.sessionCookiesLock);
    if (!state.sessionCookies)
        state.sessionCookies.emplace();
    auto& list = *state.sessionCookies;
    auto same = std::find_if(list.begin(), list.end(), [&](const Cookie& held) {
        return held.domain == cookie.domain && held.path == cookie.path && held.name == cookie.name;
    });
    if (same != list.end())
        list.erase(same);
    list.push_back(cookie);
}

// Clears stored credentials and session cookies, then asks the default cache to clear responses
// for storage policy 0. A failure there is only logged.
void HttpRequest::clearSession()
{
    auto& state = HttpRequestState::shared();
    {
        // Proxy credentials belong to the machine's setup, not the session.
        std::lock_guard lock(state.sessionCredentialsLock);
        state.sessionCredentialsStore.clear();
    }
    setSessionCookies({});
    if (auto* cache = defaultCache()) {
        if (auto cleared = cache->clearCachedResponsesForStoragePolicy(0); cleared.isError())
            logWarning("The session's cached responses could not be removed: " + cleared.error().message);
    }
}

void HttpRequest::setDefaultUserAgentString(std::optional<std::string> agent)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    state.defaultUserAgent = std::move(agent);
}

// The string is built once and cached under classMonitor for every later call. A failed uname, or
// a release without at least two numbers, returns nothing and caches nothing, so the next call
// tries again.
std::optional<std::string> HttpRequest::defaultUserAgentString()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.classMonitor);
    if (state.defaultUserAgent)
        return state.defaultUserAgent;
    // The application's name, read back one character per byte as the agent
    // string always has.
    std::string appName = "Montrelle";
    std::string latin1;
    // Bytes below 0x80 are kept as they are; a byte such as 0xE9 becomes the two bytes 0xC3 0xA9.
    for (unsigned char c : appName) {
        if (c < 0x80) {
            latin1 += static_cast<char>(c);
        } else {
            latin1 += static_cast<char>(0xC0 | (c >> 6));
            latin1 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    std::string version = MONTRELLE_VERSION;
    struct utsname system { };
    if (::uname(&system) != 0)
        return std::nullopt;
    unsigned major = 0, minor = 0, patch = 0;
    // "6.5.0-generic" gives 6.5.0. "5.10" gives 5.10.0, because patch keeps its 0 when only two
    // numbers are read.
    if (std::sscanf(system.release, "%u.%u.%u", &major, &minor, &patch) < 2)
        return std::nullopt;
    char systemVersion[48];
    std::snprintf(systemVersion, sizeof systemVersion, "%u.%u.%u", major, minor, patch);
    // The first of these that is set decides, as it does for the C
    // library; its code set and modifier are no part of the language.
    std::string locale = "en_US";
    // An unset or empty variable is skipped. "de_DE.UTF-8" gives de_DE, and "C" keeps en_US but
    // still ends the search. The result looks like "Montrelle 1.0 (X11; Linux 6.5.0; de_DE)".
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string language(value, std::strcspn(value, ".@"));
        if (!language.empty() && language != "C" && language != "POSIX")
            locale = language;
        break;
    }
    // The device is the desktop's window system, the system the kernel.
    state.defaultUserAgent = latin1 + " " + version + " (X11; " + system.sysname + " " + systemVersion + "; " + locale + ")";
    return state.defaultUserAgent;
}

std::optional<std::string> HttpRequest::mimeTypeForFileAtPath(const std::string& path)
{
    return MimeType::forFileAtPath(path);
}

// Each output is written only when its pointer is non-null, and with no content type neither is
// touched. "text/html; charset=UTF-8" gives "text/html" and the name "UTF-8". A leading semicolon
// makes the whole trimmed value the MIME type.
void HttpRequest::parseMimeType(std::string* mimeType, std::optional<TextEncoding>* responseEncoding, const std::optional<std::string>& contentType)
{
    if (!contentType)
        return;
    std::string_view value = trimmedWhitespace(*contentType);
    auto semicolon = value.find(';');
    if (semicolon == std::string_view::npos || semicolon == 0) {
        if (mimeType)
            *mimeType = std::string(trimmedWhitespace(value));
        return;
    }
    if (mimeType)
        *mimeType = std::string(trimmedWhitespace(value.substr(0, semicolon)));
    std::string rest(value.substr(semicolon));
    // The search runs on a lowercased copy, which keeps the same length, so the position found
    // also indexes rest.
    auto at = asciiLowercase(rest).find("charset=");
    if (at == std::string::npos)
        return;
    auto start = at + 8;
    auto end = rest.find(';', start);
    auto name = trimmedWhitespace(std::string_view(rest).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (name.empty())
        return;
    // An empty or unknown charset name leaves the response encoding as it was.
    if (auto encoding = TextEncoding::fromIANAName(name); encoding && responseEncoding)
        *responseEncoding = *encoding;
}

std::optional<double> HttpRequest::dateFromRFC1123String(const std::string& text)
{
    return HttpDate::parse(text);
}

CookieURL HttpRequest::cookieURL(const Url& url)
{
    // Scheme and host are lowercased; the path keeps its case.
    return CookieURL { asciiLowercase(url.scheme()), asciiLowercase(url.host()), url.path() };
}

// Works from the response headers, the given maxAge and the current time.
std::optional<double> HttpRequest::expiryDateForRequest(HttpRequest& request, double maxAge)
{
    return HttpCacheControl::expiryDate(request.responseHeaders(), maxAge, Clock::now());
}

// A path that lstat cannot find counts as removed. Using lstat means a dangling symbolic link
// still counts as present, so it is unlinked. Only an unlink failure returns false, with an errno
// cause attached to the error.
bool HttpRequest::removeFileAtPath(const std::string& path, Error* error)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return true;
    if (::unlink(path.c_str()) != 0) {
        if (error) {
            auto cause = std::make_shared<Error>(systemError(errno, "unlink"));
            *error = Error(NetworkRequestErrorDomain, HttpFileManagementError, "Failed to delete file at path '" + path + "'", cause);
        }
        return false;
    }
    return true;
}

// The response.

bool HttpRequest::isResponseCompressed()
{
    // A substring match, so values such as "x-gzip" or "gzip, identity" count as compressed.
    auto encoding = responseHeaders().get("Content-Encoding");
    if (!encoding)
        return false;
    // Header values are case-insensitive: "GZIP" is gzip too.
    return asciiLowercase(*encoding).find("gzip") != std::string::npos;
}

// Returns nothing only when there are neither headers nor data. The body is copied under the lock
// and inflated outside it. An inflation failure returns nothing; an uncompressed body comes back
// exactly as received.
std::optional<std::string> HttpRequest::responseData()
{
    std::string raw;
    bool keptCompressed;
    {
        std::lock_guard lock(m_publishedLock);
        if (!m_published.hasResponseHeaders && m_published.rawResponseData.empty())
            return std::nullopt;
        raw = m_published.rawResponseData;
        keptCompressed = m_published.bodyKeptCompressed;
    }
    if (isResponseCompressed() && (shouldWaitToInflateCompressedResponses() || keptCompressed)) {
        // Bounded as the body was while it arrived: a body that grew past the
        // ceiling since (a raised ceiling, a body set by hand) is no body.
        auto inflated = HttpDataDecompressor::uncompressData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()),
            maximumBodySizeInMemory());
        if (inflated.isError())
            return std::nullopt;
        return std::string(inflated->begin(), inflated->end());
    }
    return raw;
}

// Returns nothing when there is no body or when the response encoding cannot decode it.
std::optional<std::string> HttpRequest::responseString()
{
    auto data = responseData();
    if (!data)
        return std::nullopt;
    auto text = responseEncoding().decode(*data);
    if (text.isError())
        return std::nullopt;
    return text.releaseValue();
}

bool HttpRequest::isCancelled() const
{
    return m_cancelled.load();
}

// Read under connectionsLock, because the pool shares the connection info with other requests.
std::optional<int> HttpRequest::connectionID()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    if (!m_transfer.connectionInfo)
        return std::nullopt;
    return m_transfer.connectionInfo->id;
}

// The number of connections held in the shared pool, read under its lock.
size_t HttpRequest::persistentConnectionCount()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    return state.persistentConnectionsPool.size();
}

}
