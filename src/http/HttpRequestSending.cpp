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

Error fileAttributesError(const std::string& path, int errnoValue)
{
    auto cause = std::make_shared<Error>(systemError(errnoValue, "stat"));
    return Error(NetworkRequestErrorDomain, HttpFileManagementError, "Failed to get attributes for file at path '" + path + "'", cause);
}

// What went wrong, in words a user can read; the exception's own text goes
// in the underlying error.
std::string unexpectedFailureName(const std::exception& exception)
{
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
    sharedQueue()->addOperation(self());
}

void HttpRequest::start()
{
    m_inProgress.store(true);
    setInProgressField(true);
    auto loop = threadForRequest(this);
    {
        std::lock_guard lock(m_fieldLock);
        m_loop = loop;
    }
    loop->post([self = self()] { self->main(); });
}

std::shared_ptr<RunLoop> HttpRequest::requestLoop()
{
    std::lock_guard lock(m_fieldLock);
    return m_loop;
}

void HttpRequest::runOnRequestLoop(std::function<void()> task)
{
    // The loop that owns the request: the network thread's, or the caller's
    // for a synchronous request, whose streams live there.
    auto loop = requestLoop();
    if (!loop)
        loop = threadForRequest(this);
    if (loop->isCurrent())
        task();
    else
        loop->post(std::move(task));
}

void HttpRequest::startSynchronous()
{
    setSynchronous(true);
    setRunLoopMode(HttpRequestRunLoopMode);
    m_inProgress.store(true);
    setInProgressField(true);
    auto loop = RunLoop::currentShared();
    {
        std::lock_guard lock(m_fieldLock);
        m_loop = loop;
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
    std::lock_guard lock(m_cancelledLock);
    try {
        if (error()) {
            setComplete(true);
            markAsFinished();
            return;
        }
        setComplete(false);
        setDidUseCachedResponse(false);
        {
            std::lock_guard fieldLock(m_fieldLock);
            m_bodyPassedOn = false;
        }
        auto currentURL = url();
        if (!currentURL) {
            failWithError(HttpUnableToCreateRequestError());
            return;
        }
        if (!mainRequest()) {
            buildPostBody();
            if (error())
                return;
        }
        if (requestMethod() != "GET")
            setDownloadCache(nullptr);
        m_request.reset();
        HttpRequestMessage message(requestMethod(), *currentURL, useHTTPVersionOne() ? HttpRequestMessage::Version::Http10 : HttpRequestMessage::Version::Http11);
        if (message.validate().isError()) {
            failWithError(HttpUnableToCreateRequestError());
            return;
        }
        if (auto* main = mainRequest())
            main->buildRequestHeaders();
        buildRequestHeaders();
        if (error())
            return;
        if (auto* cache = downloadCache()) {
            // Headers left by an answer that redirected here belong to no
            // answer of this attempt: the cache must not take them for one.
            setHasResponseHeaders(false);
            if (cachePolicy() == 0)
                setCachePolicy(cache->defaultCachePolicy());
            if (cache->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            auto conditional = cache->conditionalHeadersForRequest(*this);
            for (const auto& field : conditional.fields())
                addRequestHeader(field.name, field.value);
        }
        applyAuthorizationHeader();
        for (const auto& [name, value] : requestHeaders()) {
            // A header that could split the message is refused, never sent.
            if (message.setHeader(name, value).isError()) {
                failWithError(HttpUnableToCreateRequestError());
                return;
            }
        }
        m_request = std::move(message);
        if (configureProxies())
            startRequest();
    } catch (const std::exception& exception) {
        auto cause = std::make_shared<Error>(NetworkRequestErrorDomain, HttpUnhandledExceptionError, exception.what());
        failWithError(Error(NetworkRequestErrorDomain, HttpUnhandledExceptionError, unexpectedFailureName(exception), cause));
    }
}

void HttpRequest::markAsFinished()
{
    auto keep = self();
    // The status timer goes with the run: a finished request never ticks.
    if (m_loop && m_loop->isCurrent())
        stopStatusTimer();
    m_request.reset();
    releaseAuthentication();
    cancelPACFetch();
    m_inProgress.store(false);
    setInProgressField(false);
    m_finished.store(true);
    markOperationFinished();
}

void HttpRequest::cancel()
{
    runOnRequestLoop([self = self()] { self->cancelOnRequestThread(); });
}

void HttpRequest::cancelOnRequestThread()
{
    std::lock_guard lock(m_cancelledLock);
    if (isCancelled() || complete())
        return;
    auto keep = self();
    // The failure is reported before the request counts as cancelled (a
    // cancelled request reports nothing), but it is marked cancelled before
    // anyone can see it finished.
    m_cancelling = true;
    failWithError(HttpRequestCancelledError());
    m_cancelling = false;
    setComplete(true);
    cancelLoad();
    m_cancelled.store(true);
    Operation::cancel();
    if (m_inProgress.load() && !isSynchronous())
        markAsFinished();
}

void HttpRequest::clearDelegatesAndCancel()
{
    {
        std::lock_guard lock(m_cancelledLock);
        std::lock_guard fieldLock(m_fieldLock);
        m_delegate = nullptr;
        m_queue = nullptr;
        m_downloadProgressDelegate = nullptr;
        m_uploadProgressDelegate = nullptr;
    }
    releaseBlocksOnMainThread();
    cancel();
}

void HttpRequest::cancelLoad()
{
    stopStatusTimer();
    if (m_readStream) {
        auto& state = HttpRequestState::shared();
        std::lock_guard lock(state.connectionsLock);
        destroyReadStream();
    }
    if (m_postBodyReadStream) {
        m_postBodyReadStream->close();
        m_postBodyReadStream.reset();
    }
    m_dataDecompressor.reset();
    std::string().swap(m_inflationInput);
    std::vector<uint8_t>().swap(m_inflationOutput);
    std::string().swap(m_compressedBody);
    m_inflationOffset = 0;
    m_inflationPaused = false;
    if (!downloadComplete() && !willRetryRequest()) {
        // A body that stopped part way is no answer: it is let go of, not
        // kept in memory for as long as the request lives.
        std::lock_guard fieldLock(m_fieldLock);
        std::string().swap(m_rawResponseData);
    }
    if (m_fileDownloadOutputFd >= 0) {
        ::close(m_fileDownloadOutputFd);
        m_fileDownloadOutputFd = -1;
    }
    if (m_inflatedFileDownloadOutputFd >= 0) {
        ::close(m_inflatedFileDownloadOutputFd);
        m_inflatedFileDownloadOutputFd = -1;
    }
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
    if (m_statusTimer && m_loop)
        m_loop->removeSource(m_statusTimer);
    m_statusTimer = 0;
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
    if (isCancelled() || complete())
        return;
    performThrottling();
    if (shouldTimeOut()) {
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
        if (auto partial = partialDownloadSize(); partial > 0 && m_request) {
            char range[48];
            std::snprintf(range, sizeof range, "bytes=%llu-", static_cast<unsigned long long>(partial));
            // The header list too: the answer is appended to the partial
            // file only when the request asked for a range.
            addRequestHeader("Range", range);
            (void)m_request->setHeader("Range", range);
        }
        setRetryCount(retryCount() + 1);
        lock.unlock();
        startRequest();
        return;
    }
    if (!m_readStream)
        return;
    if (postLength() > 0) {
        setLastBytesSent(totalBytesSent());
        setTotalBytesSent(m_readStream->requestBodyBytesWritten());
        // The body's bytes were counted against the throttle as they were
        // read from the body stream; counting them again here would halve
        // the rate.
        if (totalBytesSent() > lastBytesSent())
            setLastActivityTime(Clock::now());
    }
    updateProgressIndicators();
}

bool HttpRequest::shouldTimeOut()
{
    // A connection paused by the throttle is idle by choice.
    if (!m_readStream || !readStreamIsScheduled() || lastActivityTime() == 0 || timeOutSeconds() <= 0)
        return false;
    double idle = Clock::now() - lastActivityTime();
    if (idle <= timeOutSeconds())
        return false;
    if (postLength() == 0)
        return true;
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
    std::lock_guard fieldLock(m_fieldLock);
    return m_url;
}

void HttpRequest::setURL(const std::optional<Url>& newURL)
{
    std::lock_guard lock(m_cancelledLock);
    std::lock_guard fieldLock(m_fieldLock);
    bool same = m_url.has_value() == newURL.has_value() && (!m_url || *m_url == *newURL);
    if (same)
        return;
    m_url = newURL;
    m_request.reset();
    m_requestAuthentication.reset();
    m_proxyAuthentication.reset();
    m_redirectURL.reset();
}

std::string HttpRequest::requestMethod()
{
    std::lock_guard lock(m_cancelledLock);
    std::lock_guard fieldLock(m_fieldLock);
    return m_requestMethod;
}

void HttpRequest::setRequestMethod(const std::string& method)
{
    std::lock_guard lock(m_cancelledLock);
    std::lock_guard fieldLock(m_fieldLock);
    m_requestMethod = method;
    if (method == "POST" || method == "PUT" || !m_postBody.empty() || !m_postBodyFilePath.empty())
        m_shouldAttemptPersistentConnection = false;
}

void HttpRequest::addRequestHeader(const std::string& name, const std::string& value)
{
    std::lock_guard fieldLock(m_fieldLock);
    m_requestHeaders[name] = value;
}

std::map<std::string, std::string> HttpRequest::requestHeaders()
{
    std::lock_guard fieldLock(m_fieldLock);
    return m_requestHeaders;
}

void HttpRequest::setRequestHeaders(std::map<std::string, std::string> headers)
{
    std::lock_guard fieldLock(m_fieldLock);
    m_requestHeaders = std::move(headers);
}

std::vector<Cookie> HttpRequest::requestCookies()
{
    std::lock_guard fieldLock(m_fieldLock);
    return m_requestCookies;
}

void HttpRequest::setRequestCookies(std::vector<Cookie> cookies)
{
    std::lock_guard fieldLock(m_fieldLock);
    m_requestCookies = std::move(cookies);
}

void HttpRequest::setPostBody(std::string body)
{
    std::lock_guard fieldLock(m_fieldLock);
    m_postBody = std::move(body);
    m_hasPostBody = true;
}

std::string HttpRequest::postBody()
{
    std::lock_guard fieldLock(m_fieldLock);
    return m_postBody;
}

void HttpRequest::buildRequestHeaders()
{
    if (haveBuiltRequestHeaders())
        return;
    setHaveBuiltRequestHeaders(true);
    if (auto* main = mainRequest()) {
        for (const auto& [name, value] : main->requestHeaders())
            addRequestHeader(name, value);
        return;
    }
    applyCookieHeader();
    if (!requestHeaders().contains("User-Agent")) {
        auto agent = userAgent();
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
        auto stored = CookieStore::shared().cookiesForURL(cookieURL(*currentURL));
        std::lock_guard fieldLock(m_fieldLock);
        m_requestCookies.insert(m_requestCookies.end(), stored.begin(), stored.end());
    }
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
    if (!requestHeaders().contains("Authorization") && !username().empty() && !password().empty() && authenticationScheme() == "Basic")
        addBasicAuthenticationHeader(username(), password());
    applySessionAuthorization();
}

void HttpRequest::buildPostBody()
{
    if (haveBuiltPostBody())
        return;
    if (auto source = postBodySource()) {
        setPostLength(source->size().value_or(0));
    } else if (!postBodyFilePath().empty()) {
        {
            std::lock_guard fieldLock(m_fieldLock);
            if (m_postBodyWriteFd >= 0) {
                ::close(m_postBodyWriteFd);
                m_postBodyWriteFd = -1;
            }
        }
        std::string toSend = postBodyFilePath();
        if (shouldCompressRequestBody()) {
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
            std::lock_guard fieldLock(m_fieldLock);
            m_compressedPostBody.assign(compressed->begin(), compressed->end());
            m_postLength = m_compressedPostBody.size();
        } else {
            setPostLength(body.size());
        }
    }
    if (postLength() > 0) {
        std::string method;
        {
            std::lock_guard fieldLock(m_fieldLock);
            method = m_requestMethod;
        }
        if (method == "GET" || method == "DELETE" || method == "HEAD")
            setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(postLength()));
    }
    setHaveBuiltPostBody(true);
}

void HttpRequest::setupPostBody()
{
    std::lock_guard fieldLock(m_fieldLock);
    if (m_shouldStreamPostDataFromDisk) {
        if (m_postBodyFilePath.empty()) {
            m_postBodyFilePath = temporaryFilePath();
            m_didCreateTemporaryPostDataFile = true;
        }
        if (m_postBodyWriteFd < 0)
            m_postBodyWriteFd = ::open(m_postBodyFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else {
        m_hasPostBody = true;
    }
}

void HttpRequest::appendPostData(const std::string& data)
{
    setupPostBody();
    if (data.empty())
        return;
    std::lock_guard fieldLock(m_fieldLock);
    if (m_shouldStreamPostDataFromDisk) {
        if (m_postBodyWriteFd >= 0 && !FileDescriptor::writeAll(m_postBodyWriteFd, data.data(), data.size())) {
            // The body file can no longer be trusted; buildPostBody reports it.
            ::close(m_postBodyWriteFd);
            m_postBodyWriteFd = -1;
            ::unlink(m_postBodyFilePath.c_str());
        }
    } else {
        m_postBody += data;
    }
}

void HttpRequest::appendPostDataFromFile(const std::string& path)
{
    setupPostBody();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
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
    if (!allowResumeForFileDownloads() || downloadDestinationPath().empty() || temporaryFileDownloadPath().empty())
        return;
    auto path = temporaryFileDownloadPath();
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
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
    if (!removeFileAtPath(postBodyFilePath(), &problem))
        failWithError(problem);
    removeTemporaryCompressedUploadFile();
}

bool HttpRequest::removeTemporaryFile(std::string& path)
{
    std::string removing;
    {
        std::lock_guard fieldLock(m_fieldLock);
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

bool HttpRequest::removeTemporaryDownloadFile()
{
    return removeTemporaryFile(m_temporaryFileDownloadPath);
}

bool HttpRequest::removeTemporaryUncompressedDownloadFile()
{
    return removeTemporaryFile(m_temporaryUncompressedDataDownloadPath);
}

bool HttpRequest::removeTemporaryUploadFile()
{
    return removeTemporaryFile(m_postBodyFilePath);
}

bool HttpRequest::removeTemporaryCompressedUploadFile()
{
    return removeTemporaryFile(m_compressedPostBodyFilePath);
}

}
