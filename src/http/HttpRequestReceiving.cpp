// One attempt on the connection and what comes back: kept-alive connections, events, headers, redirects, body, the end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>

#include "http/HttpDataDecompressor.h"
#include "http/HttpDataStreams.h"
#include "http/HttpInputStream.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/SystemError.h"
#include "platform/core/Uuid.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/NetError.h"

namespace montrelle {

namespace {

// A Keep-Alive number as a signed 32-bit integer: leading digits only (an
// optional sign first), nothing read as 0, and a huge one held at the
// integer's ends rather than wrapped.
int keepAliveNumber(const std::string& text)
{
    // strtol skips leading white space, takes an optional sign and the digits after it, and
    // answers 0 when there are none, or LONG_MAX or LONG_MIN when the value is out of range.
    long value = std::strtol(text.c_str(), nullptr, 10);
    // For example, "99999999999" becomes 2147483647, "15s" becomes 15, and "x" becomes 0.
    return static_cast<int>(std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Error fileError(const std::string& message, int errnoValue)
{
    // The system error built from the errno is kept as the cause under a file-management error, so
    // the caller sees both the message and the errno.
    auto cause = std::make_shared<Error>(systemError(errnoValue, message));
    return Error(NetworkRequestErrorDomain, HttpFileManagementError, message, cause);
}

// rename() within one file system; across file systems a copy that is
// flushed to disk before the original goes. Answers 0 or the errno.
int moveFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    // Only a cross-device rename falls back to copying; any other failure is returned as it is.
    if (errno != EXDEV)
        return errno;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    // The copy is written to a ".partial" sibling of the destination and renamed into place, so
    // the destination never holds half a copy.
    std::string partial = to + ".partial";
    int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        int problem = errno;
        ::close(in);
        return problem;
    }
    std::string buffer(1 << 20, '\0');
    int problem = 0;
    for (;;) {
        ssize_t count = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal is simply tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            problem = errno;
            break;
        }
        if (count == 0)
            break;
        if (!FileDescriptor::writeAll(out, buffer.data(), static_cast<size_t>(count))) {
            problem = errno;
            break;
        }
    }
    // The data is flushed to disk before the rename, and the original is removed only after that,
    // so a crash leaves at least one whole copy.
    if (!problem && ::fsync(out) != 0)
        problem = errno;
    // A failed close counts as a failed write, but it never replaces an earlier error.
    if (::close(out) != 0 && !problem)
        problem = errno;
    ::close(in);
    if (!problem && ::rename(partial.c_str(), to.c_str()) != 0)
        problem = errno;
    // On any failure the partial copy is removed and the original stays where it was.
    if (problem) {
        ::unlink(partial.c_str());
        return problem;
    }
    ::unlink(from.c_str());
    return 0;
}

// A new file in the folder of `destination`, hidden and readable by the
// user alone, for a body on its way there: finishing is then a rename over
// the destination on the same file system, never a second copy of the
// whole body. O_EXCL, so nothing already at the path (a planted link
// included) is opened. The path and its descriptor, or the errno.
struct FileBeside {
    std::string path;
    int fd = -1;
    // 0 on success; otherwise the errno of the last attempt, with path holding the name that was
    // last tried.
    int problem = 0;
};

FileBeside createFileBeside(const std::string& destination)
{
    std::filesystem::path target(destination);
    auto folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    FileBeside made;
    // Starting at EEXIST lets the loop run; it tries again only when the name was already taken,
    // at most 8 times.
    made.problem = EEXIST;
    for (int attempt = 0; attempt < 8 && made.problem == EEXIST; ++attempt) {
        // For example, the destination "/d/a.zip" gives "/d/.a.zip.<uuid>.download", in the same
        // folder and therefore on the same file system.
        auto path = (folder / ("." + target.filename().string() + "." + Uuid::createString() + ".download")).string();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return { path, fd, 0 };
        made.problem = errno;
        made.path = path;
    }
    return made;
}

bool isIdempotent(const std::string& method)
{
    // Compared case-sensitively, so "get" does not count. POST and any method not listed are never
    // repeated silently.
    return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE" || method == "PUT" || method == "DELETE";
}

}

// Starting an attempt.

void HttpRequest::startRequest()
{
    // A cancelled request opens nothing.
    if (isCancelled())
        return;
    requestStarted();
    // Every attempt, whether first, retry, redirect or answer to a challenge, starts from cleared
    // per-attempt state.
    resetForNewAttempt();

    if (!m_transfer.request) {
        failWithError(Error(NetworkRequestErrorDomain, HttpInternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    auto body = makeBodyStream();
    // An empty optional means the body has already failed the request. An empty pointer inside it
    // means the request simply has no body.
    if (!body)
        return;
    // Kept so that handleStreamComplete can close the body stream at the end of the exchange.
    m_transfer.postBodyReadStream = *body;
    m_transfer.readStream = HttpReadStream::create(*m_transfer.request, *body);
    if (!m_transfer.readStream) {
        failWithError(Error(NetworkRequestErrorDomain, HttpInternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    auto currentURL = *url();
    // TLS and proxy settings must be on the stream before it opens.
    applyConnectionSettings(currentURL);

    // Expired idle connections are dropped first, so the join below cannot pick one of them.
    expirePersistentConnections();
    auto previous = joinPersistentConnection(currentURL);
    // The stream of a connection this request takes over is handed to openReadStream, which closes
    // it once the new stream has been opened.
    if (!openReadStream(previous))
        return;
    resetProgressForAttempt();
    startStatusTimer();
}

void HttpRequest::resetForNewAttempt()
{
    setDownloadComplete(false);
    setComplete(false);
    setTotalBytesRead(0);
    setLastBytesRead(0);
    // Only the first attempt sets the original URL, so after redirects it still names where the
    // request began.
    if (redirectCount() == 0)
        setOriginalURL(url());
    // The body goes out again from its first byte: what the last attempt
    // reported as sent is taken back first.
    if (lastBytesSent() > 0 || totalBytesSent() > 0) {
        removeUploadProgressSoFar();
        setTotalBytesSent(0);
    }
    setLastBytesSent(0);
    setContentLength(0);
    {
        std::lock_guard publishedLock(m_publishedLock);
        m_published.responseHeaders = {};
        m_published.hasResponseHeaders = false;
        // Data kept from the last attempt is cleared only when the body goes to memory.
        if (m_published.downloadDestinationPath.empty())
            m_published.rawResponseData.clear();
        m_published.bodyKeptCompressed = false;
    }
    setReadStreamIsScheduled(false);
    m_connectionWasReused.store(false);
    m_transfer.responseIsCompressed = false;
    // The way the body is inflated is decided again from the first piece of this attempt.
    m_transfer.inflation = Inflation::Undecided;
    // Swapping with an empty string gives back its capacity, which clear() would keep.
    std::string().swap(m_transfer.inflationInput);
    m_transfer.inflationOffset = 0;
    m_transfer.inflatedLength = 0;
    m_transfer.compressedInflated = 0;
    m_transfer.inflationPaused = false;
    m_transfer.inflatedWhileReceiving = false;
    std::string().swap(m_transfer.compressedBody);
    m_transfer.downloadAppends = false;
    m_transfer.dataDecompressor.reset();
    {
        std::lock_guard publishedLock(m_publishedLock);
        // The run loop is fixed once: the current shared loop of the first attempt is used for the
        // streams and timers of every later one.
        if (!m_published.loop)
            m_published.loop = RunLoop::currentShared();
    }
}

std::optional<std::shared_ptr<HttpInputStream>> HttpRequest::makeBodyStream()
{
    // The body comes from the first of three places that applies: a source of the request's own, a
    // file, or the bytes held in memory.
    auto ownBody = shouldStreamPostDataFromDisk() ? postBodySource() : nullptr;
    if (ownBody)
        return HttpInputStream::inputStreamWithSource(std::move(ownBody), this);
    if (shouldStreamPostDataFromDisk() && !postBodyFilePath().empty()) {
        std::string path = postBodyFilePath();
        struct stat info { };
        // When a compressed copy of the body file exists, it is sent instead.
        if (!compressedPostBodyFilePath().empty() && ::stat(compressedPostBodyFilePath().c_str(), &info) == 0)
            path = compressedPostBodyFilePath();
        Error problem;
        auto body = HttpInputStream::inputStreamWithFileAtPath(path, this, &problem);
        // A body file that vanished after its length went into the header
        // would leave the server waiting for bytes that never come.
        if (!body || (postLength() && body->size() != postLength())) {
            // EIO for a size that differs from the one in the header, otherwise the error code the
            // stream reported, or ENOENT when there was none.
            int code = body ? EIO : (problem.code ? problem.code : ENOENT);
            failWithError(fileError("Failed to get attributes for file at path '" + path + "'", code));
            return std::nullopt;
        }
        return body;
    }
    std::string data;
    {
        std::lock_guard publishedLock(m_publishedLock);
        // The compressed body is used only when compression is on and it is not empty; otherwise
        // the plain body is used.
        data = m_settings.shouldCompressRequestBody && !m_published.compressedPostBody.empty() ? m_published.compressedPostBody : m_published.postBody;
    }
    if (data.empty())
        return std::shared_ptr<HttpInputStream>();
    return HttpInputStream::inputStreamWithData(std::move(data), this);
}

void HttpRequest::applyConnectionSettings(const Url& currentURL)
{
    // TLS settings only for https; the scheme is compared in lower case.
    if (asciiLowercase(currentURL.scheme()) == "https") {
        TlsSettings tls;
        tls.validatesCertificateChain = validatesSecureCertificate();
        tls.extraTrustFile = extraTrustFile();
        tls.clientIdentity = clientCertificateIdentity();
        tls.clientCertificates = clientCertificates();
        m_transfer.readStream->setTlsSettings(std::move(tls));
    }
    // A proxy is used only when both a host and a port are set, with "HTTP" as the default type.
    if (!proxyHost().empty() && proxyPort() != 0) {
        if (proxyType().empty())
            setProxyType("HTTP");
        ProxySettings proxy;
        auto type = asciiLowercase(proxyType());
        // "socks" in any case gives SOCKS5; otherwise the proxy type follows the URL, so an https
        // URL through an "HTTP" proxy becomes Https.
        proxy.type = type == "socks" ? ProxySettings::Type::Socks5 : (asciiLowercase(currentURL.scheme()) == "https" ? ProxySettings::Type::Https : ProxySettings::Type::Http);
        proxy.host = proxyHost();
        proxy.port = proxyPort();
        m_transfer.readStream->setProxy(proxy);
    }
}

HttpRequest::PreviousStream HttpRequest::joinPersistentConnection(const Url& currentURL)
{
    auto& state = HttpRequestState::shared();
    PreviousStream previous;
    std::lock_guard lock(state.connectionsLock);
    auto host = currentURL.host();
    auto scheme = currentURL.scheme();
    // "http://h/" and "http://h:80/" reach the same server, so they share.
    int port = currentURL.effectivePort();
    // Without a host or a scheme there is nothing to share a connection with, so persistence is
    // turned off for this request.
    if (host.empty() || scheme.empty()) {
        m_transfer.connectionInfo.reset();
        setShouldAttemptPersistentConnection(false);
    }
    if (!shouldAttemptPersistentConnection())
        return previous;
    auto sameTarget = [&](const HttpConnectionInfo& entry) {
        // An entry matches only on the same run loop as this request, because its stream is
        // scheduled there.
        return entry.host == host && entry.scheme == scheme && entry.port == port && entry.loop == m_published.loop;
    };
    if (m_transfer.connectionInfo) {
        if (sameTarget(*m_transfer.connectionInfo)) {
            // The request's own entry has expired: it leaves the pool and a fresh match is looked
            // for.
            if (m_transfer.connectionInfo->expires && *m_transfer.connectionInfo->expires < Clock::now()) {
                std::erase(state.persistentConnectionsPool, m_transfer.connectionInfo);
                m_transfer.connectionInfo.reset();
            } else if (m_transfer.connectionInfo->request) {
                // The entry is still marked as held by a request, so this one leaves it to that
                // request.
                m_transfer.connectionInfo.reset();
            }
        } else {
            m_transfer.connectionInfo.reset();
        }
    }
    if (!m_transfer.connectionInfo) {
        // There is no break, so the last idle entry that matches wins.
        for (auto& entry : state.persistentConnectionsPool) {
            if (!entry->request && sameTarget(*entry))
                m_transfer.connectionInfo = entry;
        }
    }
    if (m_transfer.connectionInfo && m_transfer.connectionInfo->stream) {
        // The connection's earlier stream becomes the previous stream, to be closed after the new
        // one opens.
        previous.stream = m_transfer.connectionInfo->stream;
        previous.loop = m_transfer.connectionInfo->loop;
    }
    if (!m_transfer.connectionInfo) {
        auto entry = std::make_shared<HttpConnectionInfo>();
        // Entry numbers only grow, and they name the stream tag below.
        entry->id = ++state.nextConnectionNumberToCreate;
        entry->host = host;
        entry->port = port;
        entry->scheme = scheme;
        entry->loop = m_published.loop;
        state.persistentConnectionsPool.push_back(entry);
        m_transfer.connectionInfo = entry;
    }
    if (!requestID())
        setRequestID(++state.nextRequestID);
    // The entry is marked busy with this request's ID, which is assigned once and kept across
    // attempts.
    m_transfer.connectionInfo->request = requestID();
    m_transfer.connectionInfo->stream = m_transfer.readStream;
    // A busy entry has no expiry; handleStreamComplete sets one again when the exchange ends.
    m_transfer.connectionInfo->expires.reset();
    m_transfer.readStream->setAttemptPersistentConnection(true);
    // Every stream of one entry carries the same tag, which is what ties a new stream to the same
    // connection.
    m_transfer.readStream->setStreamTag("HttpStreamID:" + std::to_string(m_transfer.connectionInfo->id));
    return previous;
}

bool HttpRequest::openReadStream(const PreviousStream& previous)
{
    // The stream is scheduled before it opens, and its client holds only a weak reference, so the
    // stream never keeps the request alive.
    scheduleReadStream();
    std::weak_ptr<HttpRequest> weak = self();
    m_transfer.readStream->setClient([weak](HttpReadStream::Event event) {
        if (auto request = weak.lock())
            request->handleNetworkEvent(event);
    });
    bool opened = m_transfer.readStream->open();
    // The previous stream is closed whether or not the new one opened.
    closeStreamOnItsLoop(previous.stream, previous.loop);
    if (!opened) {
        // A stream that failed to open is not reusable, so destroyReadStream closes it instead of
        // leaving it to the pool.
        setConnectionCanBeReused(false);
        destroyReadStream();
        failWithError(Error(NetworkRequestErrorDomain, HttpInternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return false;
    }
    return true;
}

void HttpRequest::resetProgressForAttempt()
{
    // A HEAD twin announces no sizes; its GET does that for both.
    if (mainRequest())
        return;
    if (shouldResetUploadProgress()) {
        // The upload size is the post length, or 1 unit when progress is not accurate; the
        // indicator restarts at 0.
        incrementUploadSizeBy(showAccurateProgress() ? static_cast<int64_t>(postLength()) : 1);
        postToMainThread([](HttpRequest& r) { updateProgressIndicator(r.uploadProgressDelegate(), 0, 1); });
    }
    // A resumed download keeps its indicator where the bytes on disk put it.
    if (shouldResetDownloadProgress() && partialDownloadSize() == 0)
        postToMainThread([](HttpRequest& r) { updateProgressIndicator(r.downloadProgressDelegate(), 0, 1); });
}

void HttpRequest::startStatusTimer()
{
    // The first attempt after main counts from main's start; a retry, or
    // an answer to a challenge, is an exchange of its own.
    if (!m_transfer.exchangeAnchored || lastActivityTime() == 0)
        setLastActivityTime(Clock::now());
    m_transfer.exchangeAnchored = false;
    m_transfer.bytesTowardProgress = 0;
    stopStatusTimer();
    std::weak_ptr<HttpRequest> weak = self();
    // Repeats every 250 ms while the attempt runs, holding only a weak reference to the request.
    m_transfer.statusTimer = m_published.loop->addTimer(std::chrono::milliseconds(250), true, [weak] {
        if (auto request = weak.lock())
            request->updateStatus();
    });
}

void HttpRequest::scheduleReadStream()
{
    if (!m_transfer.readStream || readStreamIsScheduled())
        return;
    auto& state = HttpRequestState::shared();
    {
        std::lock_guard lock(state.connectionsLock);
        // The running count drives the network activity indicator, which is shown on every
        // schedule and hidden only when the count falls to 0.
        ++state.runningRequestCount;
        if (state.shouldUpdateNetworkActivityIndicator)
            showNetworkActivityIndicator();
    }
    // Time spent unscheduled is not counted against the timeout. Last activity at 100, unscheduled
    // at 105 and scheduled again at 112 gives 107.
    if (m_transfer.unscheduledAt > 0 && lastActivityTime() > 0)
        setLastActivityTime(lastActivityTime() + (Clock::now() - m_transfer.unscheduledAt));
    m_transfer.unscheduledAt = 0;
    m_transfer.readStream->schedule(*m_published.loop);
    setReadStreamIsScheduled(true);
}

void HttpRequest::unscheduleReadStream()
{
    if (!m_transfer.readStream || !readStreamIsScheduled())
        return;
    auto& state = HttpRequestState::shared();
    {
        std::lock_guard lock(state.connectionsLock);
        --state.runningRequestCount;
        if (state.shouldUpdateNetworkActivityIndicator && state.runningRequestCount == 0)
            hideNetworkActivityIndicatorAfterDelay();
    }
    m_transfer.readStream->unschedule();
    setReadStreamIsScheduled(false);
    // Stamped so that the next scheduleReadStream can add the pause to the last activity time.
    m_transfer.unscheduledAt = Clock::now();
}

void HttpRequest::destroyReadStream()
{
    if (!m_transfer.readStream)
        return;
    unscheduleReadStream();
    m_transfer.unscheduledAt = 0;
    // A reusable stream stays open, held by its connection entry for the next request; only one
    // that cannot be reused is closed.
    if (!connectionCanBeReused()) {
        m_transfer.readStream->close();
        auto& state = HttpRequestState::shared();
        std::lock_guard lock(state.connectionsLock);
        // The entry's stream is cleared only if it is this stream, not one that another request
        // has since placed there.
        if (m_transfer.connectionInfo && m_transfer.connectionInfo->stream == m_transfer.readStream)
            m_transfer.connectionInfo->stream.reset();
    }
    m_transfer.readStream.reset();
}

void HttpRequest::expirePersistentConnections()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    double now = Clock::now();
    auto& pool = state.persistentConnectionsPool;
    for (size_t i = 0; i < pool.size();) {
        auto& entry = pool[i];
        // Only idle entries whose expiry has passed are removed; busy ones and those without an
        // expiry stay. The index does not advance after an erase.
        if (!entry->request && entry->expires && *entry->expires <= now) {
            closeStreamOnItsLoop(entry->stream, entry->loop);
            entry->stream.reset();
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// Stream events.

void HttpRequest::handleNetworkEvent(HttpReadStream::Event event)
{
    // Keeps the request alive through handlers that may drop the last other reference to it.
    auto keep = self();
    {
        std::lock_guard lock(m_cancelledLock);
        // Events that arrive after completion or cancellation are ignored.
        if (complete() || isCancelled())
            return;
        performThrottling();
        switch (event) {
        case HttpReadStream::HasBytesAvailable:
            handleBytesAvailable();
            break;
        case HttpReadStream::EndEncountered:
            handleStreamComplete();
            break;
        case HttpReadStream::ErrorOccurred:
            handleStreamError();
            break;
        }
    }
    // Redirects and challenges are handled after the lock is released, because performRedirect and
    // willAskDelegateToConfirmRedirect take the same lock themselves.
    if (downloadComplete() && needsRedirect()) {
        // When the delegate is asked, the redirect waits for redirectToURL.
        if (!willAskDelegateToConfirmRedirect())
            performRedirect();
    } else if (downloadComplete() && authenticationNeeded() != 0) {
        if (m_transfer.readStream && m_transfer.readStream->responseHeader()) {
            // The challenge response is saved before credentials are applied, with challengeUnread
            // marking it as not yet read.
            m_transfer.challengeResponse = *m_transfer.readStream->responseHeader();
            m_transfer.challengeUnread = true;
        }
        attemptToApplyCredentialsAndResume();
    }
}

void HttpRequest::handleStreamError()
{
    Error underlying;
    bool hasUnderlying = false;
    if (m_transfer.readStream && m_transfer.readStream->error()) {
        underlying = *m_transfer.readStream->error();
        hasUnderlying = true;
    }
    // A failure that is already recorded is not retried or replaced; the load simply stops.
    if (error()) {
        cancelLoad();
        checkRequestStatus();
        return;
    }
    if (hasUnderlying) {
        bool lost = (underlying.domain == NetError::StreamDomain && underlying.code == NetError::ConnectionLost)
            || (underlying.domain == PosixErrorDomain && (underlying.code == EPIPE || underlying.code == ENOTCONN));
        // A silent second attempt may only repeat what is safe to repeat: an
        // idempotent request, or one whose reused connection died before the
        // server answered (so the server never acted on it).
        bool reusedAndUnanswered = m_transfer.readStream && m_transfer.readStream->connectionWasReused() && underlying.domain == NetError::StreamDomain
            && underlying.code == NetError::ConnectionLost;
        // For example, a POST whose fresh connection reports EPIPE fails, while a POST whose
        // reused connection is lost is retried once on a new one.
        if (lost && (isIdempotent(requestMethod()) || reusedAndUnanswered) && retryUsingNewConnection())
            return;
    }
    std::string message = "A connection failure occurred";
    if (hasUnderlying && NetError::isSslError(underlying))
        message += ": SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to wrong date)";
    cancelLoad();
    failWithError(Error(NetworkRequestErrorDomain, HttpConnectionFailureErrorType, message,
        hasUnderlying ? std::make_shared<Error>(underlying) : nullptr));
    checkRequestStatus();
}

bool HttpRequest::retryUsingNewConnection()
{
    // Only one silent retry per request: once retryCount is set, later losses fail.
    if (retryCount() != 0)
        return false;
    dropConnectionForRetry();
    setRetryCount(retryCount() + 1);
    startRequest();
    return true;
}

void HttpRequest::dropConnectionForRetry()
{
    setWillRetryRequest(true);
    // willRetryRequest is true only for the length of cancelLoad.
    cancelLoad();
    setWillRetryRequest(false);
    // The entry leaves the pool, so the retry builds a new connection instead of meeting the dead
    // one again.
    dropPersistentConnection();
    m_transfer.connectionInfo.reset();
}

void HttpRequest::dropPersistentConnection()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    if (m_transfer.connectionInfo) {
        // The entry is released and removed from the pool, but its stream is not closed here.
        m_transfer.connectionInfo->request.reset();
        std::erase(state.persistentConnectionsPool, m_transfer.connectionInfo);
    }
}

// Response headers.

void HttpRequest::readResponseHeaders()
{
    // Cleared on every read, so a challenge from an earlier attempt does not carry over.
    setAuthenticationNeeded(0);
    const HttpResponse* response = m_transfer.readStream ? m_transfer.readStream->responseHeader() : nullptr;
    if (!response)
        return;
    m_connectionWasReused.store(m_transfer.readStream->connectionWasReused());
    {
        std::lock_guard publishedLock(m_publishedLock);
        m_published.responseHeaders = response->headers;
        m_published.hasResponseHeaders = true;
        m_published.responseStatusCode = response->statusCode;
        m_published.responseStatusMessage = response->statusLine;
    }
    // A cache that can answer refreshes its expiry and serves the body, and nothing below runs.
    if (auto* cache = downloadCache(); cache && cache->canUseCachedDataForRequest(*this)) {
        cache->updateExpiryForRequest(*this, secondsToCache());
        useDataFromCache();
        return;
    }
    // 401 asks for server credentials (1) and 407 for proxy credentials (2); any other status
    // means the credentials sent were accepted.
    if (response->statusCode == 401)
        setAuthenticationNeeded(1);
    else if (response->statusCode == 407)
        setAuthenticationNeeded(2);
    else
        rememberAcceptedCredentials();
    parseStringEncodingFromHeaders();

    auto currentURL = url();
    auto headers = responseHeaders();
    if (currentURL) {
        auto cookies = Cookie::cookiesFromSetCookieHeaders(headers.values("Set-Cookie"), cookieURL(*currentURL));
        setResponseCookies(cookies);
        if (useCookiePersistence() && !cookies.empty()) {
            CookieStore::shared().setCookies(cookies, cookieURL(*currentURL));
            for (const auto& cookie : cookies)
                addSessionCookie(cookie);
        }
    }

    // A response that redirects announces no size; the next attempt does.
    if (!willRedirect()) {
        // A HEAD twin records its length on its GET.
        HttpRequest* target = mainRequest() ? mainRequest() : this;
        bool announce = showAccurateProgress() && shouldResetDownloadProgress();
        if (auto length = headers.get("Content-Length")) {
            // Read as the transport framed the body, so progress and framing agree.
            uint64_t value = HttpHeaders::parseContentLength(*length).value_or(0);
            if (mainRequest() && allowCompressedResponse() && value == 20 && announce) {
                target->setShowAccurateProgress(false);
                target->incrementDownloadSizeBy(1);
            } else {
                // For example, a length of 6000 with 4000 already on disk announces 10000.
                target->setContentLength(value);
                if (announce)
                    target->incrementDownloadSizeBy(static_cast<int64_t>(target->contentLength() + target->partialDownloadSize()));
            }
        } else if (announce) {
            // Without a length, progress falls back to a single unit.
            target->setShowAccurateProgress(false);
            target->incrementDownloadSizeBy(1);
        }
    }

    if (shouldAttemptPersistentConnection()) {
        auto connection = asciiLowercase(headers.get("Connection").value_or(""));
        // HTTP/1.0 needs an explicit "keep-alive"; "close" ends reuse for any version. The header
        // is compared in lower case.
        bool stop = (response->isHttp10() && connection != "keep-alive") || connection == "close";
        if (!stop) {
            auto keepAlive = headers.get("Keep-Alive");
            if (!keepAlive) {
                // Without a Keep-Alive header the connection is reusable, and its timeout stays as
                // it was.
                setConnectionCanBeReused(true);
            } else {
                // The parameters may come in any order ("max=100, timeout=15"
                // as much as the other way round).
                int timeout = 0;
                int max = 0;
                for (const auto& parameter : HttpHeaders::parameters(*keepAlive)) {
                    if (parameter.name == "timeout")
                        timeout = keepAliveNumber(parameter.value);
                    else if (parameter.name == "max")
                        max = keepAliveNumber(parameter.value);
                }
                // "timeout=15, max=100" makes the connection reusable for 15 seconds; "timeout=15"
                // alone leaves max at 0, so the connection is not reused.
                if (max > 5) {
                    setConnectionCanBeReused(true);
                    setPersistentConnectionTimeoutSeconds(timeout);
                }
            }
        }
    }
    requestReceivedResponseHeaders(headers);
}

void HttpRequest::parseStringEncodingFromHeaders()
{
    std::optional<TextEncoding> encoding;
    parseMimeType(nullptr, &encoding, responseHeaders().get("Content-Type"));
    // The charset comes from Content-Type, or the default response encoding when there is none.
    setResponseEncoding(encoding ? *encoding : defaultResponseEncoding());
}

// Redirects.

bool HttpRequest::willRedirect()
{
    int status = responseStatusCode();
    auto location = responseHeaders().get("Location");
    // Only 301, 302, 303 and 307 with a Location header redirect, and only when redirects are on.
    if (!shouldRedirect() || !location || (status != 301 && status != 302 && status != 303 && status != 307))
        return false;
    requestRedirected();
    // 307 always keeps the method and 303 never does; 301 and 302 keep it only with RFC 2616
    // behaviour. A POST answered with 302 otherwise becomes a GET.
    bool keepMethod = status == 307 || (status != 303 && shouldUseRFC2616RedirectBehaviour());
    if (!keepMethod) {
        setRequestMethod("GET");
        std::lock_guard publishedLock(m_publishedLock);
        m_published.postBody.clear();
        m_published.compressedPostBody.clear();
        m_published.postLength = 0;
        // A body kept in a file goes no further than the answer that
        // turned the request into a GET.
        m_published.shouldStreamPostDataFromDisk = false;
        // Only User-Agent and Accept survive, and the rest of the headers are built again for the
        // GET.
        std::map<std::string, std::string> kept;
        for (const char* name : { "User-Agent", "Accept" }) {
            if (auto it = m_published.requestHeaders.find(name); it != m_published.requestHeaders.end())
                kept.insert(*it);
        }
        m_published.requestHeaders = std::move(kept);
        m_published.haveBuiltRequestHeaders = false;
    }
    std::optional<Url> target;
    // A Location that cannot be resolved leaves the target empty, and performRedirect then fails
    // the request.
    if (auto current = url()) {
        // One to another scheme is refused when it would be performed.
        if (auto resolved = current->resolve(*location); !resolved.isError())
            target = resolved.value();
    }
    setRedirectURL(target);
    setNeedsRedirect(true);
    // The request cookies are cleared here, so the next attempt gathers those of the new address.
    setRequestCookies({});
    return true;
}

bool HttpRequest::willAskDelegateToConfirmRedirect()
{
    bool asks = false;
    {
        std::lock_guard lock(m_cancelledLock);
        auto* delegate = this->delegate();
        auto* queue = this->queue();
        asks = (delegate && delegate->respondsToWillRedirect()) || (queue && queue->respondsToWillRedirect());
    }
    if (!asks)
        return false;
    auto target = redirectURL();
    // Returning false lets the caller perform the redirect, which fails on the missing or non-HTTP
    // target.
    if (!target || !target->isHttp()) {
        // Nothing to confirm: the refused or broken Location fails at once.
        return false;
    }
    // The target is cleared: the redirect goes on only when the delegate sets it again through
    // redirectToURL.
    setRedirectURL(std::nullopt);
    requestWillRedirectToURL(*target);
    return true;
}

void HttpRequest::redirectToURL(const Url& target)
{
    setRedirectURL(target);
    // Runs on the request's own loop, where its stream events are handled.
    runOnRequestLoop([self = self()] { self->performRedirect(); });
}

void HttpRequest::performRedirect()
{
    std::lock_guard lock(m_cancelledLock);
    if (isCancelled())
        return;
    auto previous = url();
    auto target = redirectURL();
    // Marks this attempt complete, so handleNetworkEvent ignores any further events from its
    // stream.
    setComplete(true);
    setNeedsRedirect(false);
    setRedirectCount(redirectCount() + 1);
    // The count grows before the check, so RedirectionLimit redirects are followed and the next
    // one fails.
    if (redirectCount() > RedirectionLimit) {
        failWithError(HttpTooMuchRedirectionError());
        setComplete(true);
        return;
    }
    if (!target) {
        failWithError(HttpUnableToCreateRequestError());
        return;
    }
    if (!target->isHttp()) {
        // Only the web's own schemes: a redirect must not send the request
        // (with its body and headers) into a file or another protocol.
        failWithError(Error(NetworkRequestErrorDomain, HttpUnableToCreateRequestErrorType,
            "A redirect to a non-HTTP address (" + target->scheme() + ":) was refused"));
        return;
    }
    // With no current URL, the target counts as another origin.
    bool leavesOrigin = !previous || !previous->isSameOrigin(*target);
    // A body goes to another origin only when that is explicitly allowed.
    if (leavesOrigin && (postLength() > 0 || shouldStreamPostDataFromDisk()) && !shouldResendBodyToOtherOrigins()) {
        failWithError(Error(NetworkRequestErrorDomain, HttpUnableToCreateRequestErrorType,
            "A redirect to " + target->hostHeader() + " would send the request's body to another site, and was not followed"));
        return;
    }
    setURL(target);
    // The credentials, the Authorization header and the cookies are dropped when the origin
    // changes, or when the credentials may not go to the target.
    if (leavesOrigin || !credentialsMayGoTo(*target)) {
        // The Authorization sent, the credentials applied and the cookies
        // were meant for the old origin only.
        m_transfer.requestCredentials.reset();
        std::lock_guard publishedLock(m_publishedLock);
        m_published.requestHeaders.erase("Authorization");
        m_published.requestHeaders.erase("Cookie");
        m_published.authenticationScheme.clear();
    }
    // Headers already built are kept, but the Cookie header is rebuilt for the new URL, with no
    // cookie twice.
    if (haveBuiltRequestHeaders()) {
        // The headers stay, but the cookies are those of the new address,
        // each once.
        {
            std::lock_guard publishedLock(m_publishedLock);
            m_published.requestHeaders.erase("Cookie");
            m_published.requestCookies.clear();
        }
        applyCookieHeader();
    }
    // main() runs the request again against the new URL.
    main();
}

// The body.

size_t HttpRequest::readBufferSize()
{
    uint64_t length = contentLength();
    // 300000 bytes gives 262144, 100000 gives 65536, and an unknown length (0) gives 16384.
    size_t size = length > 262144 ? 262144 : length > 65536 ? 65536
                                                            : 16384;
    if (isBandwidthThrottled()) {
        auto& state = HttpRequestState::shared();
        std::lock_guard lock(state.bandwidthThrottlingLock);
        if (state.maxBandwidthPerSecond != 0) {
            // A quarter of what is left of this second's budget: a budget of 100000 with 60000
            // used reads at most 10000; a budget already exceeded reads 1 byte.
            int64_t remaining = static_cast<int64_t>(state.maxBandwidthPerSecond) - static_cast<int64_t>(state.bandwidthUsedInLastSecond);
            if (remaining < 0)
                size = 1;
            else
                size = std::min(size, static_cast<size_t>(remaining / 4));
        }
        // Never 0, so a throttled read still makes progress.
        size = std::max<size_t>(size, 1);
    }
    return size;
}

void HttpRequest::handleBytesAvailable()
{
    if (!hasResponseHeaders()) {
        readResponseHeaders();
        m_transfer.responseIsCompressed = hasResponseHeaders() && isResponseCompressed();
        // A body that cannot be kept has already failed the request, so nothing is read.
        if (hasResponseHeaders() && !complete() && !failIfBodyCannotBeKept())
            return;
    }
    // Several pieces per event when they are there: each event costs a trip
    // through the loop, and a fast download would spend its time on those.
    for (int piece = 0; piece < 16; ++piece) {
        // Reading stops once the request completes, inflation pauses, the stream goes away, or no
        // bytes are waiting.
        if (complete() || m_transfer.inflationPaused || !m_transfer.readStream || !m_transfer.readStream->hasBytesAvailable())
            return;
        if (!readOnePiece())
            return;
    }
}

namespace {

Error bodyTooLargeError(uint64_t ceiling)
{
    return Error(NetworkRequestErrorDomain, HttpConnectionFailureErrorType,
        "The response body is larger than the " + std::to_string(ceiling) + " bytes a request may keep in memory");
}

Error outOfMemoryError()
{
    return Error(NetworkRequestErrorDomain, HttpUnhandledExceptionError, "Not enough memory to run the request");
}

}

bool HttpRequest::failIfBodyCannotBeKept()
{
    // A body announced larger than memory may hold fails before a byte of
    // it is read; one that fits gets its room at once, so memory grows to
    // the body's size and no further.
    bool toMemory;
    {
        std::lock_guard publishedLock(m_publishedLock);
        toMemory = m_published.downloadDestinationPath.empty() && !((m_published.delegate && (m_published.delegateRespondsToDataSelector || m_published.delegate->respondsToDidReceiveData())) || m_published.blocks->dataReceivedBlock);
    }
    auto announced = responseHeaders().get("Content-Length");
    auto length = announced ? HttpHeaders::parseContentLength(*announced) : std::nullopt;
    // Only bodies bound for memory with a known length are checked; redirects, challenges and HEAD
    // responses keep no body.
    if (!toMemory || !length || needsRedirect() || authenticationNeeded() != 0 || requestMethod() == "HEAD")
        return true;
    uint64_t ceiling = maximumBodySizeInMemory();
    // A ceiling of 0 means no limit.
    if (ceiling && *length > ceiling) {
        failReceivingBody(bodyTooLargeError(ceiling));
        return false;
    }
    // Any exception from reserve, such as bad_alloc or length_error, fails the request as out of
    // memory instead of ending the program.
    try {
        std::lock_guard publishedLock(m_publishedLock);
        m_published.rawResponseData.reserve(static_cast<size_t>(*length));
    } catch (const std::exception&) {
        failReceivingBody(outOfMemoryError());
        return false;
    }
    return true;
}

bool HttpRequest::readOnePiece()
{
    size_t size = readBufferSize();
    if (m_transfer.readBuffer.size() < size)
        m_transfer.readBuffer.resize(size);
    ssize_t count = m_transfer.readStream->read(reinterpret_cast<uint8_t*>(m_transfer.readBuffer.data()), size);
    // A failed read goes down the stream-error path; a read of 0 bytes ends this turn.
    if (count < 0) {
        handleStreamError();
        return false;
    }
    if (count == 0)
        return false;
    std::string_view bytes(m_transfer.readBuffer.data(), static_cast<size_t>(count));
    bool toDelegate;
    bool toMemory;
    {
        std::lock_guard publishedLock(m_publishedLock);
        m_published.totalBytesRead += static_cast<uint64_t>(count);
        incrementBandwidthUsedInLastSecond(static_cast<uint64_t>(count));
        // The body of a redirect in resume mode is counted but kept nowhere, so it cannot mix with
        // the file of the real body.
        if (m_published.needsRedirect && m_settings.shouldRedirect && m_settings.allowResumeForFileDownloads)
            return true;
        toDelegate = (m_published.delegate && (m_published.delegateRespondsToDataSelector || m_published.delegate->respondsToDidReceiveData())) || m_published.blocks->dataReceivedBlock;
        toMemory = m_published.downloadDestinationPath.empty();
        // Once any piece has gone to the delegate, the body stays passed on for the rest of the
        // exchange.
        m_published.bodyPassedOn = m_published.bodyPassedOn || toDelegate;
    }
    noteBodyProgress(static_cast<uint64_t>(count));
    // The file gets the body only when neither the delegate nor memory does.
    bool toFile = !toDelegate && !toMemory;
    // The file keeps the body as it came, compressed or not.
    if (toFile && !writeToDownloadFile(bytes.data(), bytes.size())) {
        // An errno of 0 is reported as EIO, so the error always carries a cause.
        int problem = errno ? errno : EIO;
        auto path = temporaryFileDownloadPath();
        failReceivingBody(fileError("Failed to write to file at path '" + (path.empty() ? downloadDestinationPath() : path) + "'", problem));
        return false;
    }
    if (m_transfer.inflation == Inflation::Undecided)
        chooseInflation(toDelegate, toMemory);
    // With Keep, the raw bytes are not passed on here; only the inflated output from
    // inflatePending is.
    if (m_transfer.inflation != Inflation::Keep) {
        if (toDelegate)
            passOnReceivedData(bytes);
        else if (toMemory && !appendToMemory(bytes))
            return false;
    }
    // An uncompressed body, or one inflated only at the end, is done at this point.
    if (m_transfer.inflation == Inflation::None)
        return true;
    m_transfer.inflationInput.append(bytes);
    // The compressed bytes are kept as well, so keepBodyCompressed can fall back to them if the
    // inflated body grows too large.
    if (m_transfer.inflation == Inflation::Keep && toMemory && !toDelegate)
        m_transfer.compressedBody.append(bytes);
    return inflatePending();
}

void HttpRequest::chooseInflation(bool toDelegate, bool toMemory)
{
    bool atTheEnd = shouldWaitToInflateCompressedResponses();
    // Keep passes on or stores the inflated output; Measure inflates only to count it and keeps
    // the raw bytes; None does not inflate while receiving.
    if (!m_transfer.responseIsCompressed)
        m_transfer.inflation = Inflation::None;
    else if (toDelegate)
        m_transfer.inflation = atTheEnd ? Inflation::None : Inflation::Keep;
    else if (toMemory)
        // Kept compressed, it is still inflated now to learn its size: a
        // body that would not fit fails here, not when it is read.
        m_transfer.inflation = atTheEnd ? Inflation::Measure : Inflation::Keep;
    else if (atTheEnd && m_transfer.downloadAppends)
        // A resumed file inflates whole at the end (its start came in an
        // earlier attempt), bounded by the ratio there.
        m_transfer.inflation = Inflation::None;
    else {
        // Inflating into the file as it arrives gives the same file as
        // inflating at the end, without a long stall when the body ends.
        m_transfer.inflation = Inflation::Keep;
        // Records that the file was inflated while it arrived, so finishDownloadFile moves the
        // inflated file and does not inflate it again.
        m_transfer.inflatedWhileReceiving = atTheEnd;
    }
}

bool HttpRequest::appendToMemory(std::string_view bytes)
{
    uint64_t ceiling = maximumBodySizeInMemory();
    try {
        std::unique_lock publishedLock(m_publishedLock);
        // With a ceiling of 1000, 900 bytes held and 200 arriving, the body fails; the lock is
        // released before that happens.
        if (ceiling && m_published.rawResponseData.size() + bytes.size() > ceiling) {
            publishedLock.unlock();
            failReceivingBody(bodyTooLargeError(ceiling));
            return false;
        }
        m_published.rawResponseData += bytes;
    } catch (const std::exception&) {
        failReceivingBody(outOfMemoryError());
        return false;
    }
    return true;
}

void HttpRequest::failReceivingBody(const Error& error)
{
    // The load is cancelled first, so no more bytes arrive while the failure is reported.
    cancelLoad();
    failWithError(error);
}

bool HttpRequest::inflatePending()
{
    // 1 KiB of deflate input makes at most about 1 MB; a turn ends once this
    // much came out, so the loop serves the other requests every few
    // milliseconds whatever this body holds, even on a loaded machine.
    constexpr size_t kSlice = 1024;
    constexpr uint64_t kOutputPerTurn = 1ull << 20;
    if (!m_transfer.dataDecompressor)
        m_transfer.dataDecompressor = HttpDataDecompressor::decompressor();
    uint64_t madeThisTurn = 0;
    while (m_transfer.inflationOffset < m_transfer.inflationInput.size()) {
        // The stream is unscheduled and a resume is posted; returning false stops the current
        // reading loop.
        if (madeThisTurn >= kOutputPerTurn) {
            m_transfer.inflationPaused = true;
            if (m_transfer.readStream)
                m_transfer.readStream->unschedule();
            std::weak_ptr<HttpRequest> weak = self();
            m_published.loop->post([weak] {
                if (auto request = weak.lock())
                    request->resumeInflation();
            });
            return false;
        }
        size_t length = std::min(kSlice, m_transfer.inflationInput.size() - m_transfer.inflationOffset);
        // One buffer serves every slice: a fresh one each time would cost
        // the system a new mapping of many megabytes per slice.
        auto inflated = m_transfer.dataDecompressor->uncompressBytesInto(m_transfer.inflationInput.data() + m_transfer.inflationOffset, length, m_transfer.inflationOutput);
        // The offset advances even when inflation fails, so a failed slice is never fed in again.
        m_transfer.inflationOffset += length;
        if (inflated.isError()) {
            failReceivingBody(inflated.error());
            return false;
        }
        const auto* out = &m_transfer.inflationOutput;
        // Compressed input and inflated output are counted for the limits checked in
        // inflationLimitError.
        m_transfer.compressedInflated += length;
        m_transfer.inflatedLength += out->size();
        madeThisTurn += out->size();
        if (auto problem = inflationLimitError()) {
            failReceivingBody(*problem);
            return false;
        }
        // In Measure mode the output is only counted, and empty output needs no passing on.
        if (m_transfer.inflation != Inflation::Keep || out->empty())
            continue;
        bool toDelegate;
        {
            std::lock_guard publishedLock(m_publishedLock);
            toDelegate = m_published.bodyPassedOn;
        }
        if (toDelegate) {
            passOnReceivedData(std::string_view(reinterpret_cast<const char*>(out->data()), out->size()));
        } else if (downloadDestinationPath().empty()) {
            // Once the inflated body exceeds the window, memory keeps the compressed body instead.
            if (m_transfer.inflatedLength > kInflatedBodyWindow) {
                keepBodyCompressed();
                continue;
            }
            if (!appendToMemory(std::string_view(reinterpret_cast<const char*>(out->data()), out->size())))
                return false;
        } else if (!writeInflatedToDownloadFile(*out)) {
            int problem = errno ? errno : EIO;
            auto path = temporaryUncompressedDataDownloadPath();
            failReceivingBody(fileError("Failed to write to file at path '" + (path.empty() ? downloadDestinationPath() : path) + "'", problem));
            return false;
        }
    }
    // All pending input has been inflated, so the buffers give back their memory.
    std::string().swap(m_transfer.inflationInput);
    std::vector<uint8_t>().swap(m_transfer.inflationOutput);
    m_transfer.inflationOffset = 0;
    if (m_transfer.inflationPaused) {
        m_transfer.inflationPaused = false;
        // The stream is scheduled again only when the request still counts it as scheduled.
        if (m_transfer.readStream && readStreamIsScheduled())
            m_transfer.readStream->schedule(*m_published.loop);
    }
    return true;
}

std::optional<Error> HttpRequest::inflationLimitError()
{
    bool inMemory;
    {
        std::lock_guard publishedLock(m_publishedLock);
        inMemory = !m_published.bodyPassedOn && m_published.downloadDestinationPath.empty();
    }
    if (inMemory) {
        uint64_t ceiling = maximumBodySizeInMemory();
        if (ceiling && m_transfer.inflatedLength > ceiling)
            return httpCompressionError("Decompression of data failed because it inflates to more than the " + std::to_string(ceiling)
                + " bytes a request may keep in memory");
        return std::nullopt;
    }
    // After the grace amount, output may reach at most kMaximumInflationRatio times the compressed
    // input consumed so far; more than that fails the body.
    if (m_transfer.inflatedLength > kInflationRatioGrace && m_transfer.inflatedLength / kMaximumInflationRatio > m_transfer.compressedInflated)
        return httpCompressionError("Decompression of data failed because it inflates to more than "
            + std::to_string(kMaximumInflationRatio) + " times its compressed size");
    return std::nullopt;
}

void HttpRequest::keepBodyCompressed()
{
    // What was inflated so far goes; the compressed bytes received so far,
    // those not yet inflated included, become the body, and the rest of
    // them follow as they arrive.
    m_transfer.inflation = Inflation::Measure;
    std::lock_guard publishedLock(m_publishedLock);
    // The inflated bytes stored so far are replaced by the compressed ones, and bodyKeptCompressed
    // tells readers which of the two they hold.
    m_published.rawResponseData = std::move(m_transfer.compressedBody);
    std::string().swap(m_transfer.compressedBody);
    m_published.bodyKeptCompressed = true;
}

void HttpRequest::resumeInflation()
{
    auto keep = self();
    std::lock_guard lock(m_cancelledLock);
    if (complete() || isCancelled() || !m_transfer.inflationPaused)
        return;
    // The pause is not counted toward the timeout.
    setLastActivityTime(Clock::now());
    inflatePending();
}

bool HttpRequest::writeToDownloadFile(const char* bytes, size_t length)
{
    // The file is opened when the first piece arrives, as a new hidden file beside the
    // destination, or as the existing temporary file.
    if (m_transfer.fileDownloadOutputFd < 0) {
        m_transfer.downloadAppends = false;
        if (temporaryFileDownloadPath().empty()) {
            auto made = createFileBeside(downloadDestinationPath());
            if (made.fd < 0) {
                errno = made.problem;
                return false;
            }
            setTemporaryFileDownloadPath(made.path);
            m_transfer.fileDownloadOutputFd = made.fd;
        } else if (allowResumeForFileDownloads() && requestHeaders().contains("Range")) {
            if (responseHeaders().contains("Content-Range")) {
                // The server sent the range asked for, so the bytes are appended to the earlier
                // part.
                m_transfer.downloadAppends = true;
            } else {
                // The server sent the whole body again, so the file is truncated and the bytes on
                // disk no longer count.
                setPartialDownloadSize(0);
            }
        }
        if (m_transfer.fileDownloadOutputFd < 0)
            m_transfer.fileDownloadOutputFd = ::open(temporaryFileDownloadPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (m_transfer.downloadAppends ? O_APPEND : O_TRUNC), 0644);
        if (m_transfer.fileDownloadOutputFd < 0)
            return false;
    }
    // A short write (a full disk) must fail the download, never leave a
    // silently shortened file behind.
    return FileDescriptor::writeAll(m_transfer.fileDownloadOutputFd, bytes, length);
}

bool HttpRequest::writeInflatedToDownloadFile(const std::vector<uint8_t>& inflated)
{
    if (m_transfer.inflatedFileDownloadOutputFd < 0) {
        if (temporaryUncompressedDataDownloadPath().empty()) {
            auto made = createFileBeside(downloadDestinationPath());
            if (made.fd < 0) {
                errno = made.problem;
                return false;
            }
            setTemporaryUncompressedDataDownloadPath(made.path);
            m_transfer.inflatedFileDownloadOutputFd = made.fd;
        }
        // A file made above already has its descriptor; an existing path is opened in append or
        // truncate mode.
        if (m_transfer.inflatedFileDownloadOutputFd < 0)
            m_transfer.inflatedFileDownloadOutputFd = ::open(temporaryUncompressedDataDownloadPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (m_transfer.downloadAppends ? O_APPEND : O_TRUNC), 0644);
        if (m_transfer.inflatedFileDownloadOutputFd < 0)
            return false;
    }
    return FileDescriptor::writeAll(m_transfer.inflatedFileDownloadOutputFd, reinterpret_cast<const char*>(inflated.data()), inflated.size());
}

void HttpRequest::handleStreamComplete()
{
    auto& state = HttpRequestState::shared();
    std::optional<Error> completionError;
    stopStatusTimer();
    setDownloadComplete(true);
    if (!hasResponseHeaders())
        readResponseHeaders();
    {
        std::lock_guard progress(state.progressLock);
        // lastBytesSent takes the previous total before the total is read from what the stream
        // actually wrote.
        setLastBytesSent(totalBytesSent());
        if (m_transfer.readStream)
            setTotalBytesSent(m_transfer.readStream->requestBodyBytesWritten());
        setComplete(true);
        // Without an announced length, the length is the number of bytes read.
        if (contentLength() == 0)
            setContentLength(totalBytesRead());
        else if (totalBytesRead() < contentLength() && !needsRedirect() && !mainRequest())
            // Fewer bytes than announced is a broken answer, not a success.
            completionError = Error(NetworkRequestErrorDomain, HttpConnectionFailureErrorType, "A connection failure occurred",
                std::make_shared<Error>(NetError::stream(NetError::TruncatedResponse, "The connection closed before the end of the response body.")));
        updateProgressIndicators();
        if (m_transfer.postBodyReadStream) {
            m_transfer.postBodyReadStream->close();
            m_transfer.postBodyReadStream.reset();
        }
        // A compressed stream that did not reach its end fails, even when the byte count matched.
        if (m_transfer.dataDecompressor && !m_transfer.dataDecompressor->streamComplete() && !completionError)
            completionError = HttpDataDecompressor::inflateErrorWithCode(-5);
        m_transfer.dataDecompressor.reset();
        std::string().swap(m_transfer.compressedBody);
        // The body file the request made goes with the exchange, unless a
        // redirect that keeps the method is to send it again.
        if (didCreateTemporaryPostDataFile() && authenticationNeeded() == 0 && !needsRedirect())
            deleteTemporaryUploadFiles();
        if (!temporaryFileDownloadPath().empty()) {
            bool closeFailed = false;
            // Both files are closed, and a failed close counts as a failed write.
            for (int* fd : { &m_transfer.fileDownloadOutputFd, &m_transfer.inflatedFileDownloadOutputFd }) {
                if (*fd >= 0 && ::close(*fd) != 0)
                    closeFailed = true;
                *fd = -1;
            }
            if (closeFailed && !completionError)
                completionError = fileError("Failed to write to file at path '" + temporaryFileDownloadPath() + "'", errno);
            // In resume mode a redirect keeps the temporary file for the next attempt.
            if (!(shouldRedirect() && needsRedirect() && allowResumeForFileDownloads())) {
                if (completionError)
                    removeTemporaryUncompressedDownloadFile();
                else if (auto problem = finishDownloadFile())
                    completionError = problem;
            }
        } else if (!downloadDestinationPath().empty() && !completionError && !needsRedirect() && authenticationNeeded() == 0) {
            // An empty body still makes the file the caller asked for.
            int fd = ::open(downloadDestinationPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                completionError = fileError("Failed to write to file at path '" + downloadDestinationPath() + "'", errno);
            else
                ::close(fd);
        }
        // A body that broke off or went only to the delegate is no copy of
        // the resource.
        if (auto* cache = downloadCache(); cache && !didUseCachedResponse() && !completionError && !m_published.bodyPassedOn)
            cache->storeResponseForRequest(*this, secondsToCache());
    }
    {
        std::lock_guard lock(state.connectionsLock);
        // A stream that cannot be reused is unscheduled now; the entry is released with an expiry
        // of now plus the keep-alive timeout.
        if (!connectionCanBeReused())
            unscheduleReadStream();
        if (m_transfer.connectionInfo) {
            m_transfer.connectionInfo->request.reset();
            m_transfer.connectionInfo->expires = Clock::now() + persistentConnectionTimeoutSeconds();
        }
    }
    // A challenge keeps the stream, so the attempt with credentials can use it.
    if (authenticationNeeded() == 0)
        destroyReadStream();
    // Finishing is left to the next attempt after a redirect or challenge, and a cached response
    // is finished elsewhere.
    if (!needsRedirect() && authenticationNeeded() == 0 && !didUseCachedResponse()) {
        if (completionError)
            failWithError(*completionError);
        else
            requestFinished();
        markAsFinished();
    }
}

std::optional<Error> HttpRequest::finishDownloadFile()
{
    auto destination = downloadDestinationPath();
    auto temporary = temporaryFileDownloadPath();
    std::optional<Error> problem;
    // An uncompressed temporary file already is the body and is moved into place.
    if (!isResponseCompressed()) {
        // rename() replaces the destination in one step: it is never
        // missing, nor half written, for anyone who reads it meanwhile.
        if (int code = moveFile(temporary, destination)) {
            problem = fileError("Failed to move file from '" + temporary + "' to '" + destination + "'", code);
            // Nothing will take the file up again: it goes with its path.
            removeFileAtPath(temporary, nullptr);
        }
        setTemporaryFileDownloadPath({});
        return problem;
    }
    if (shouldWaitToInflateCompressedResponses() && !m_transfer.inflatedWhileReceiving) {
        // A resumed download inflates whole now; the ratio bounds it as it
        // bounds inflation while receiving.
        struct stat info { };
        uint64_t compressed = ::stat(temporary.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        // For example, 1000 compressed bytes may inflate to 1000 times kMaximumInflationRatio
        // bytes, but never to less than the grace amount.
        uint64_t bound = std::max(kInflationRatioGrace, compressed * kMaximumInflationRatio);
        // Inflated beside the destination and renamed over it: a failure
        // part way (a full disk) leaves what was there before.
        auto beside = createFileBeside(destination);
        if (beside.fd < 0) {
            removeTemporaryDownloadFile();
            return fileError("Failed to write to file at path '" + destination + "'", beside.problem);
        }
        ::close(beside.fd);
        auto inflated = HttpDataDecompressor::uncompressDataFromFile(temporary, beside.path, bound);
        if (inflated.isError())
            problem = inflated.error();
        else if (::rename(beside.path.c_str(), destination.c_str()) != 0)
            problem = fileError("Failed to move file from '" + beside.path + "' to '" + destination + "'", errno);
        if (problem)
            ::unlink(beside.path.c_str());
        removeTemporaryDownloadFile();
        return problem;
    }
    // The body was inflated while it arrived: the inflated file is moved into place and the
    // compressed one removed.
    auto uncompressed = temporaryUncompressedDataDownloadPath();
    if (int code = moveFile(uncompressed, destination))
        problem = fileError("Failed to move file from '" + uncompressed + "' to '" + destination + "'", code);
    if (problem)
        removeTemporaryUncompressedDownloadFile();
    setTemporaryUncompressedDataDownloadPath({});
    removeTemporaryDownloadFile();
    return problem;
}

}
