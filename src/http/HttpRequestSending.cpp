// Running a request and what it sends: queue and network thread, cancellation, synchronous runs, headers, cookies, body.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "http/HttpDataCompressor.h"
#include "http/HttpDataDecompressor.h"
#include "http/HttpInputStream.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/Clock.h"
#include "platform/core/Base64.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/SystemError.h"
#include "platform/net/CookieStore.h"

namespace montrelle {

namespace {

// Builds the error for a failed stat call on a local body or download file. The errno becomes the
// underlying cause, and the outer error names the path under the file-management code.
Error fileAttributesError(const std::string& path, int errnoValue)
{
    auto cause = std::make_shared<Error>(systemError(errnoValue, "stat"));
    return Error(NetworkRequestErrorDomain, HttpFileManagementError, "Failed to get attributes for file at path '" + path + "'", cause);
}

// What went wrong, in words a user can read; the exception's own text goes
// in the underlying error.
std::string unexpectedFailureName(const std::exception& exception)
{
    // The checks use dynamic_cast on the exception's dynamic type, so subclasses match too; for
    // example std::bad_array_new_length derives from std::bad_alloc and gets the memory message.
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return "Not enough memory to run the request";
    if (dynamic_cast<const std::length_error*>(&exception))
        return "The request needed more memory than can be allocated at once";
    if (dynamic_cast<const std::system_error*>(&exception))
        return "A system call failed while the request ran";
    return "An unexpected failure stopped the request";
}

}

// Running.

void HttpRequest::startAsynchronous()
{
    // Settings are frozen before the request is queued, so the flag is already set when any queue
    // thread picks it up.
    m_settingsFrozen.store(true);
    sharedQueue()->addOperation(self());
}

void HttpRequest::start()
{
    m_settingsFrozen.store(true);
    m_inProgress.store(true);
    setInProgressField(true);
    // The loop is published under m_publishedLock before main is posted, so requestLoop() already
    // returns it when main runs; the captured self keeps the request alive until then.
    auto loop = threadForRequest(this);
    {
        std::lock_guard lock(m_publishedLock);
        m_published.loop = loop;
    }
    loop->post([self = self()] { self->main(); });
}

std::shared_ptr<RunLoop> HttpRequest::requestLoop()
{
    // Returns a copy of the shared pointer, which is null until start or startSynchronous has
    // published a loop.
    std::lock_guard lock(m_publishedLock);
    return m_published.loop;
}

void HttpRequest::runOnRequestLoop(std::function<void()> task)
{
    // The loop that owns the request: the network thread's, or the caller's
    // for a synchronous request, whose streams live there.
    auto loop = requestLoop();
    // Before a loop is published, the network thread's loop is used. A task posted from the loop's
    // own thread runs inline, so a cancel from there takes effect before cancel returns.
    if (!loop)
        loop = threadForRequest(this);
    if (loop->isCurrent())
        task();
    else
        loop->post(std::move(task));
}

// Runs the whole request on the caller's thread: the caller's loop is published so
// runOnRequestLoop routes a cancel here, main starts the exchange, and the loop is pumped in 250
// ms slices until the request completes. A request already cancelled or complete skips main and
// only clears its in-progress flags.
void HttpRequest::startSynchronous()
{
    setSynchronous(true);
    setRunLoopMode(HttpRequestRunLoopMode);
    m_settingsFrozen.store(true);
    m_inProgress.store(true);
    setInProgressField(true);
    auto loop = RunLoop::currentShared();
    {
        std::lock_guard lock(m_publishedLock);
        m_published.loop = loop;
    }
    if (!isCancelled() && !complete()) {
        main();
        while (!complete())
            loop->runOnce(std::chrono::milliseconds(250));
    }
    m_inProgress.store(false);
    setInProgressField(false);
}

void HttpRequest::main()
{
    // The cancel lock is held for the whole build, so cancelOnRequestThread, which takes the same
    // lock, cannot run halfway through it.
    std::lock_guard lock(m_cancelledLock);
    try {
        // An error already set ends the run at once without sending anything.
        if (error()) {
            setComplete(true);
            markAsFinished();
            return;
        }
        setComplete(false);
        setDidUseCachedResponse(false);
        {
            std::lock_guard publishedLock(m_publishedLock);
            m_published.bodyPassedOn = false;
        }
        auto currentURL = url();
        // The credentials origin is set only once, so a later run for a redirect target keeps the
        // first URL.
        if (currentURL && !m_transfer.credentialsOrigin)
            m_transfer.credentialsOrigin = currentURL;
        if (!currentURL) {
            failWithError(HttpUnableToCreateRequestError());
            return;
        }
        // Only a request without a main request builds a body; a build failure has already been
        // reported by failWithError.
        if (!mainRequest()) {
            buildPostBody();
            if (error())
                return;
        }
        if (requestMethod() != "GET")
            setDownloadCache(nullptr);
        m_transfer.request.reset();
        HttpRequestMessage message(requestMethod(), *currentURL, useHTTPVersionOne() ? HttpRequestMessage::Version::Http10 : HttpRequestMessage::Version::Http11);
        if (message.validate().isError()) {
            failWithError(HttpUnableToCreateRequestError());
            return;
        }
        // The main request's headers are built first because buildRequestHeaders copies them from
        // it.
        if (auto* main = mainRequest())
            main->buildRequestHeaders();
        buildRequestHeaders();
        if (error())
            return;
        if (auto* cache = downloadCache()) {
            // Headers left by an answer that redirected here belong to no
            // answer of this attempt: the cache must not take them for one.
            setHasResponseHeaders(false);
            // A cache policy of 0 counts as unset and takes the cache's default.
            if (cachePolicy() == 0)
                setCachePolicy(cache->defaultCachePolicy());
            if (cache->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            // Conditional headers go into the header map, so they are copied into the message
            // below with the rest.
            auto conditional = cache->conditionalHeadersForRequest(*this);
            for (const auto& field : conditional.fields())
                addRequestHeader(field.name, field.value);
        }
        // Authorization is added after the cache step, so a request served from the cache never
        // gets it.
        applyAuthorizationHeader();
        for (const auto& [name, value] : requestHeaders()) {
            // A header that could split the message is refused, never sent.
            if (message.setHeader(name, value).isError()) {
                failWithError(HttpUnableToCreateRequestError());
                return;
            }
        }
        m_transfer.request = std::move(message);
        // The activity time is set here, so the idle clock in shouldTimeOut starts with this
        // attempt.
        setLastActivityTime(Clock::now());
        m_transfer.exchangeAnchored = true;
        // Sending starts only if proxy setup reports it can go ahead.
        if (configureProxies())
            startRequest();
    } catch (const std::exception& exception) {
        // The exception's own text is kept as the cause; the outer error carries the readable
        // name.
        auto cause = std::make_shared<Error>(NetworkRequestErrorDomain, HttpUnhandledExceptionError, exception.what());
        failWithError(Error(NetworkRequestErrorDomain, HttpUnhandledExceptionError, unexpectedFailureName(exception), cause));
    }
}

void HttpRequest::markAsFinished()
{
    // Keeps the request alive while its state is torn down.
    auto keep = self();
    // The status timer goes with the run: a finished request never ticks.
    // The loop is read under its lock: a cancel on the network thread can
    // finish the request while a queue thread starts it.
    if (auto loop = requestLoop(); loop && loop->isCurrent())
        stopStatusTimer();
    m_transfer.request.reset();
    releaseAuthentication();
    cancelPACFetch();
    // In-progress is cleared before finished is set, and markOperationFinished comes last, so the
    // operation is reported finished only after its resources are released.
    m_inProgress.store(false);
    setInProgressField(false);
    m_finished.store(true);
    releaseSpareBuffers();
    markOperationFinished();
}

void HttpRequest::cancel()
{
    // The cancel always runs on the request's loop, where its streams live.
    runOnRequestLoop([self = self()] { self->cancelOnRequestThread(); });
}

void HttpRequest::cancelOnRequestThread()
{
    std::lock_guard lock(m_cancelledLock);
    // A second cancel, or a cancel after completion, does nothing.
    if (isCancelled() || complete())
        return;
    auto keep = self();
    // The failure is reported before the request counts as cancelled (a
    // cancelled request reports nothing), but it is marked cancelled before
    // anyone can see it finished.
    m_transfer.cancelling = true;
    failWithError(HttpRequestCancelledError());
    m_transfer.cancelling = false;
    setComplete(true);
    cancelLoad();
    m_cancelled.store(true);
    Operation::cancel();
    // Only an asynchronous run is finished here; a synchronous run ends when startSynchronous sees
    // the request complete.
    if (m_inProgress.load() && !isSynchronous())
        markAsFinished();
}

void HttpRequest::clearDelegatesAndCancel()
{
    {
        // Both locks are taken in the same order as everywhere else in this code: cancel lock
        // first, then published lock.
        std::lock_guard lock(m_cancelledLock);
        std::lock_guard publishedLock(m_publishedLock);
        m_published.delegate = nullptr;
        m_published.queue = nullptr;
        m_published.downloadProgressDelegate = nullptr;
        m_published.uploadProgressDelegate = nullptr;
    }
    releaseBlocksOnMainThread();
    cancel();
}

void HttpRequest::cancelLoad()
{
    stopStatusTimer();
    // The read stream is destroyed under the shared connections lock.
    if (m_transfer.readStream) {
        auto& state = HttpRequestState::shared();
        std::lock_guard lock(state.connectionsLock);
        destroyReadStream();
    }
    if (m_transfer.postBodyReadStream) {
        m_transfer.postBodyReadStream->close();
        m_transfer.postBodyReadStream.reset();
    }
    m_transfer.dataDecompressor.reset();
    // Swapping with empty values frees the buffers' capacity, which clear() would keep.
    std::string().swap(m_transfer.inflationInput);
    std::vector<uint8_t>().swap(m_transfer.inflationOutput);
    std::string().swap(m_transfer.compressedBody);
    m_transfer.inflationOffset = 0;
    m_transfer.inflationPaused = false;
    if (!downloadComplete() && !willRetryRequest()) {
        // A body that stopped part way is no answer: it is let go of, not
        // kept in memory for as long as the request lives.
        std::lock_guard publishedLock(m_publishedLock);
        std::string().swap(m_published.rawResponseData);
    }
    if (m_transfer.fileDownloadOutputFd >= 0) {
        ::close(m_transfer.fileDownloadOutputFd);
        m_transfer.fileDownloadOutputFd = -1;
    }
    if (m_transfer.inflatedFileDownloadOutputFd >= 0) {
        ::close(m_transfer.inflatedFileDownloadOutputFd);
        m_transfer.inflatedFileDownloadOutputFd = -1;
    }
    // A resumable download keeps its temporary file, so the next run's updatePartialDownloadSize
    // can ask for the remaining range.
    if (!allowResumeForFileDownloads())
        removeTemporaryDownloadFile();
    removeTemporaryUncompressedDownloadFile();
    // A copy made before has a body file of its own (prepareCopiedBody).
    if (didCreateTemporaryPostDataFile() && !willRetryRequest() && authenticationNeeded() == 0) {
        deleteTemporaryUploadFiles();
        setDidCreateTemporaryPostDataFile(false);
    }
    setRedirectURL(std::nullopt);
}

void HttpRequest::stopStatusTimer()
{
    // A timer id of 0 means no timer; the id is cleared even when no loop was published.
    if (m_transfer.statusTimer && m_published.loop)
        m_published.loop->removeSource(m_transfer.statusTimer);
    m_transfer.statusTimer = 0;
}

void HttpRequest::updateStatus()
{
    checkRequestStatus();
    // A request that stopped running stops ticking, whatever ended it.
    if (!inProgress())
        stopStatusTimer();
}

void HttpRequest::checkRequestStatus()
{
    std::unique_lock lock(m_cancelledLock);
    // A request that is cancelled or complete is not checked, throttled or retried.
    if (isCancelled() || complete())
        return;
    performThrottling();
    if (shouldTimeOut()) {
        // The count of retries taken is compared with the limit: with a limit of 2, attempts with
        // retryCount 0 and 1 are retried, and the timeout at retryCount 2 fails the request.
        if (numberOfTimesToRetryOnTimeout() <= retryCount()) {
            failWithError(HttpRequestTimedOutError());
            cancelLoad();
            setComplete(true);
            return;
        }
        // The stuck connection is closed, never handed to the next attempt.
        setConnectionCanBeReused(false);
        dropConnectionForRetry();
        updatePartialDownloadSize();
        if (auto partial = partialDownloadSize(); partial > 0 && m_transfer.request) {
            char range[48];
            // With 1000 bytes already on disk this writes "bytes=1000-". The buffer is ample for
            // the largest 64-bit count.
            std::snprintf(range, sizeof range, "bytes=%llu-", static_cast<unsigned long long>(partial));
            // The header list too: the answer is appended to the partial
            // file only when the request asked for a range.
            addRequestHeader("Range", range);
            (void)m_transfer.request->setHeader("Range", range);
        }
        setRetryCount(retryCount() + 1);
        // The lock is released before the new attempt starts.
        lock.unlock();
        startRequest();
        return;
    }
    if (!m_transfer.readStream)
        return;
    // Upload progress is tracked only for requests with a body, as the change in bytes the stream
    // reports written.
    if (postLength() > 0) {
        setLastBytesSent(totalBytesSent());
        setTotalBytesSent(m_transfer.readStream->requestBodyBytesWritten());
        // The body's bytes were counted against the throttle as they were
        // read from the body stream; counting them again here would halve
        // the rate.
        if (totalBytesSent() > lastBytesSent())
            noteBodyProgress(totalBytesSent() - lastBytesSent());
    }
    updateProgressIndicators();
}

void HttpRequest::noteBodyProgress(uint64_t bytes)
{
    // Progress accumulates until kTimeoutProgressBytes is reached, then the counter resets and the
    // idle clock restarts. Smaller trickles of body bytes never refresh the activity time on their
    // own.
    m_transfer.bytesTowardProgress += bytes;
    if (m_transfer.bytesTowardProgress < kTimeoutProgressBytes)
        return;
    m_transfer.bytesTowardProgress = 0;
    setLastActivityTime(Clock::now());
}

bool HttpRequest::shouldTimeOut()
{
    // A connection paused by the throttle is idle by choice.
    if (!m_transfer.readStream || !readStreamIsScheduled() || lastActivityTime() == 0 || timeOutSeconds() <= 0)
        return false;
    double idle = Clock::now() - lastActivityTime();
    if (idle <= timeOutSeconds())
        return false;
    if (postLength() == 0)
        return true;
    // With a 10 second timeout, a body larger than the upload buffer that has sent more than one
    // buffer times out after 10 seconds idle; a smaller one waits until 15.
    if (uploadBufferSize() > 0 && totalBytesSent() > uploadBufferSize())
        return true;
    // Only the first buffer-full is known written: the connection may still
    // be pushing it out, so it gets longer.
    return idle > 1.5 * timeOutSeconds();
}

// What is sent.

std::optional<Url> HttpRequest::url()
{
    std::lock_guard lock(m_cancelledLock);
    // Returns a copy, read under both locks.
    std::lock_guard publishedLock(m_publishedLock);
    return m_published.url;
}

void HttpRequest::setURL(const std::optional<Url>& newURL)
{
    std::lock_guard lock(m_cancelledLock);
    std::lock_guard publishedLock(m_publishedLock);
    // Two empty URLs, or two equal ones, count as the same and keep the built message,
    // authentication and redirect. Any change drops all of them.
    bool same = m_published.url.has_value() == newURL.has_value() && (!m_published.url || *m_published.url == *newURL);
    if (same)
        return;
    m_published.url = newURL;
    m_transfer.request.reset();
    m_transfer.requestAuthentication.reset();
    m_transfer.proxyAuthentication.reset();
    m_published.redirectURL.reset();
}

std::string HttpRequest::requestMethod()
{
    std::lock_guard lock(m_cancelledLock);
    std::lock_guard publishedLock(m_publishedLock);
    return m_published.requestMethod;
}

void HttpRequest::setRequestMethod(const std::string& method)
{
    std::lock_guard lock(m_cancelledLock);
    std::lock_guard publishedLock(m_publishedLock);
    m_published.requestMethod = method;
    // A body, or a POST or PUT method, turns persistent connections off, and nothing here turns
    // them back on. The GET-to-POST switch in buildPostBody goes through this path too.
    if (method == "POST" || method == "PUT" || !m_published.postBody.empty() || !m_published.postBodyFilePath.empty())
        m_published.shouldAttemptPersistentConnection = false;
}

void HttpRequest::addRequestHeader(const std::string& name, const std::string& value)
{
    std::lock_guard publishedLock(m_publishedLock);
    // A header set again under the same name replaces the old value. Names are compared
    // case-sensitively, and the map sends headers in name order.
    m_published.requestHeaders[name] = value;
}

std::map<std::string, std::string> HttpRequest::requestHeaders()
{
    std::lock_guard publishedLock(m_publishedLock);
    // Returns a copy, so callers can iterate it without holding the lock.
    return m_published.requestHeaders;
}

void HttpRequest::setRequestHeaders(std::map<std::string, std::string> headers)
{
    std::lock_guard publishedLock(m_publishedLock);
    m_published.requestHeaders = std::move(headers);
}

std::vector<Cookie> HttpRequest::requestCookies()
{
    std::lock_guard publishedLock(m_publishedLock);
    return m_published.requestCookies;
}

void HttpRequest::setRequestCookies(std::vector<Cookie> cookies)
{
    std::lock_guard publishedLock(m_publishedLock);
    m_published.requestCookies = std::move(cookies);
}

void HttpRequest::setPostBody(std::string body)
{
    std::lock_guard publishedLock(m_publishedLock);
    m_published.postBody = std::move(body);
    // Marks a body as present even when the string is empty.
    m_published.hasPostBody = true;
}

std::string HttpRequest::postBody()
{
    std::lock_guard publishedLock(m_publishedLock);
    return m_published.postBody;
}

void HttpRequest::buildRequestHeaders()
{
    // Headers are built once per request; the flag stays set on later runs.
    if (haveBuiltRequestHeaders())
        return;
    setHaveBuiltRequestHeaders(true);
    // A request with a main request copies the main request's headers and adds none of its own.
    if (auto* main = mainRequest()) {
        for (const auto& [name, value] : main->requestHeaders())
            addRequestHeader(name, value);
        return;
    }
    applyCookieHeader();
    if (!requestHeaders().contains("User-Agent")) {
        auto agent = userAgent();
        // The request's own agent is tried first, then the default; if neither is set, no
        // User-Agent is sent.
        if (!agent)
            agent = defaultUserAgentString();
        if (agent)
            addRequestHeader("User-Agent", *agent);
    }
    if (allowCompressedResponse())
        addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody())
        addRequestHeader("Content-Encoding", "gzip");
    updatePartialDownloadSize();
    // A partial size of 0 sends no Range header.
    if (auto partial = partialDownloadSize()) {
        char range[48];
        std::snprintf(range, sizeof range, "bytes=%llu-", static_cast<unsigned long long>(partial));
        addRequestHeader("Range", range);
    }
}

void HttpRequest::applyCookieHeader()
{
    auto currentURL = url();
    if (useCookiePersistence() && currentURL) {
        // Stored cookies for the URL are appended to the request's cookie list before the header
        // is built.
        auto stored = CookieStore::shared().cookiesForURL(cookieURL(*currentURL));
        std::lock_guard publishedLock(m_publishedLock);
        m_published.requestCookies.insert(m_published.requestCookies.end(), stored.begin(), stored.end());
    }
    // A request with a main request sends the main request's cookies; the header takes the form
    // "a=1; b=2".
    auto cookies = mainRequest() ? mainRequest()->requestCookies() : requestCookies();
    if (cookies.empty())
        return;
    std::string header;
    for (const auto& cookie : cookies) {
        if (!header.empty())
            header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    addRequestHeader("Cookie", header);
}

void HttpRequest::applyAuthorizationHeader()
{
    if (!shouldPresentCredentialsBeforeChallenge())
        return;
    auto currentURL = url();
    // Credentials are sent up front only for Basic, with both username and password set, when no
    // Authorization header exists yet and the URL may receive them.
    if (!requestHeaders().contains("Authorization") && !username().empty() && !password().empty() && authenticationScheme() == "Basic"
        && currentURL && credentialsMayGoTo(*currentURL))
        addBasicAuthenticationHeader(username(), password());
    // Session authorization is applied whether or not the Basic header was added.
    applySessionAuthorization();
}

void HttpRequest::buildPostBody()
{
    // A failure returns before the built flag is set, so a later run tries to build the body
    // again.
    if (haveBuiltPostBody())
        return;
    if (auto source = postBodySource()) {
        // A source of unknown size gives a length of 0.
        setPostLength(source->size().value_or(0));
    } else if (!postBodyFilePath().empty()) {
        {
            std::lock_guard publishedLock(m_publishedLock);
            // The write descriptor is closed first, so every appended byte is counted by the stat
            // below.
            if (m_published.postBodyWriteFd >= 0) {
                ::close(m_published.postBodyWriteFd);
                m_published.postBodyWriteFd = -1;
            }
        }
        std::string toSend = postBodyFilePath();
        if (shouldCompressRequestBody()) {
            // The compressed file is made once and reused on later runs.
            if (compressedPostBodyFilePath().empty()) {
                setCompressedPostBodyFilePath(temporaryFilePath());
                auto compressed = HttpDataCompressor::compressDataFromFile(postBodyFilePath(), compressedPostBodyFilePath());
                if (compressed.isError()) {
                    failWithError(compressed.error());
                    return;
                }
            }
            toSend = compressedPostBodyFilePath();
        }
        struct stat info { };
        if (::stat(toSend.c_str(), &info) != 0) {
            failWithError(fileAttributesError(toSend, errno));
            return;
        }
        setPostLength(static_cast<uint64_t>(info.st_size));
    } else {
        auto body = postBody();
        if (shouldCompressRequestBody()) {
            auto compressed = HttpDataCompressor::compressData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
            if (compressed.isError()) {
                failWithError(compressed.error());
                return;
            }
            std::lock_guard publishedLock(m_publishedLock);
            // The compressed bytes and their length are stored together under one lock.
            m_published.compressedPostBody.assign(compressed->begin(), compressed->end());
            m_published.postLength = m_published.compressedPostBody.size();
        } else {
            setPostLength(body.size());
        }
    }
    if (postLength() > 0) {
        std::string method;
        {
            std::lock_guard publishedLock(m_publishedLock);
            method = m_published.requestMethod;
        }
        // A body turns GET, DELETE or HEAD into POST, and Content-Length gives the byte count
        // sent: for example 42 for 42 bytes after any compression.
        if (method == "GET" || method == "DELETE" || method == "HEAD")
            setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(postLength()));
    }
    setHaveBuiltPostBody(true);
}

void HttpRequest::setupPostBody()
{
    std::lock_guard publishedLock(m_publishedLock);
    // When streaming from disk, the temporary path is created only once. The file is opened with
    // O_TRUNC only while no descriptor is open, so the first append empties it and later appends
    // add to it, with owner-only permissions.
    if (m_published.shouldStreamPostDataFromDisk) {
        if (m_published.postBodyFilePath.empty()) {
            m_published.postBodyFilePath = temporaryFilePath();
            m_published.didCreateTemporaryPostDataFile = true;
        }
        if (m_published.postBodyWriteFd < 0)
            m_published.postBodyWriteFd = ::open(m_published.postBodyFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else {
        m_published.hasPostBody = true;
    }
}

void HttpRequest::appendPostData(const std::string& data)
{
    // Runs even for empty data, so that a body exists.
    setupPostBody();
    if (data.empty())
        return;
    std::lock_guard publishedLock(m_publishedLock);
    if (m_published.shouldStreamPostDataFromDisk) {
        if (m_published.postBodyWriteFd >= 0 && !FileDescriptor::writeAll(m_published.postBodyWriteFd, data.data(), data.size())) {
            // The body file can no longer be trusted; buildPostBody reports it.
            ::close(m_published.postBodyWriteFd);
            m_published.postBodyWriteFd = -1;
            ::unlink(m_published.postBodyFilePath.c_str());
        }
    } else {
        m_published.postBody += data;
    }
}

void HttpRequest::appendPostDataFromFile(const std::string& path)
{
    setupPostBody();
    // A file that cannot be opened adds nothing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The file is copied in 256 KiB chunks through appendPostData. A read interrupted by a signal
    // is retried; end of file or any other error stops the copy.
    std::string buffer(262144, '\0');
    for (;;) {
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        appendPostData(buffer.substr(0, static_cast<size_t>(count)));
    }
    ::close(fd);
}

void HttpRequest::updatePartialDownloadSize()
{
    // Only resumable downloads with both a destination and a temporary path have a partial size.
    if (!allowResumeForFileDownloads() || downloadDestinationPath().empty() || temporaryFileDownloadPath().empty())
        return;
    auto path = temporaryFileDownloadPath();
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
        // A missing file means nothing has been downloaded yet; the partial size is then left
        // unchanged.
        if (errno != ENOENT)
            failWithError(fileAttributesError(path, errno));
        return;
    }
    setPartialDownloadSize(static_cast<uint64_t>(info.st_size));
}

void HttpRequest::deleteTemporaryUploadFiles()
{
    // The path stays: a copy or a new run then fails on the missing file
    // instead of sending an empty body in its place.
    Error problem;
    // A failure to remove the body file is reported, and the compressed file is still removed.
    if (!removeFileAtPath(postBodyFilePath(), &problem))
        failWithError(problem);
    removeTemporaryCompressedUploadFile();
}

bool HttpRequest::removeTemporaryFile(std::string& path)
{
    std::string removing;
    {
        std::lock_guard publishedLock(m_publishedLock);
        // The member is emptied under the lock before removal, so it is empty even if the removal
        // fails. An empty path succeeds without touching the disk.
        removing = std::exchange(path, std::string());
    }
    if (removing.empty())
        return true;
    Error problem;
    if (removeFileAtPath(removing, &problem))
        return true;
    failWithError(problem);
    return false;
}

// Each of these wrappers removes one temporary file through removeTemporaryFile and clears its
// path member.
bool HttpRequest::removeTemporaryDownloadFile()
{
    return removeTemporaryFile(m_published.temporaryFileDownloadPath);
}

bool HttpRequest::removeTemporaryUncompressedDownloadFile()
{
    return removeTemporaryFile(m_published.temporaryUncompressedDataDownloadPath);
}

bool HttpRequest::removeTemporaryUploadFile()
{
    return removeTemporaryFile(m_published.postBodyFilePath);
}

bool HttpRequest::removeTemporaryCompressedUploadFile()
{
    return removeTemporaryFile(m_published.compressedPostBodyFilePath);
}

}
