// Choosing a request's proxy: the system settings and PAC scripts, fetched and run before the request starts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSystem.h"
#include "platform/core/SystemError.h"
#include "platform/core/Thread.h"
#include "platform/core/Log.h"
#include "platform/net/NetworkThread.h"
#include "platform/net/PacEvaluator.h"
#include "platform/net/SystemProxySettings.h"

namespace montrelle {

namespace {

const char* typeName(ProxySettings::Type type)
{
    switch (type) {
    case ProxySettings::Type::None:
        return "";
    case ProxySettings::Type::Socks5:
    case ProxySettings::Type::Socks4a:
        return "SOCKS";
    case ProxySettings::Type::Http:
    case ProxySettings::Type::Https:
        break;
    }
    return "HTTP";
}

// The time a PAC script may still take to be fetched and run. It counts
// against the request's own timeout, and gets at most half of it: a script
// that cannot be had in time leaves the request to go direct, as any PAC
// failure does, with the other half still its own.
double pacSecondsLeft(double timeOutSeconds, double since)
{
    if (timeOutSeconds <= 0)
        return 0;
    double left = timeOutSeconds / 2 - (Clock::now() - since);
    // Some time is always given, so a late PAC step ends by its own bound
    // rather than not running at all.
    return left > 0.05 ? left : 0.05;
}

// A PAC script is a few kilobytes; one larger than this is no script.
constexpr size_t kMaxPACScriptBytes = 1024 * 1024;

std::optional<std::string> decodePACScript(const std::string& data)
{
    auto text = TextEncoding::utf8().decode(data);
    if (text.isError())
        text = TextEncoding::isoLatin1().decode(data);
    if (text.isError())
        return std::nullopt;
    return text.value();
}

void widenSharedQueue(int by)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.connectionsLock);
    auto queue = HttpRequest::sharedQueue();
    auto width = static_cast<int>(queue->maxConcurrentOperationCount()) + by;
    queue->setMaxConcurrentOperationCount(static_cast<size_t>(width < 1 ? 1 : width));
}

}

bool HttpRequest::configureProxies()
{
    if (isPACFileRequest() || !proxyHost().empty() || proxyPort() != 0)
        return true;
    if (PACurl()) {
        lendSlotWhileWaitingForPAC();
        fetchPACFile();
        return false;
    }
    auto currentURL = url();
    auto proxies = SystemProxySettings::fromEnvironment().proxiesForURL(*currentURL);
    if (proxies.empty()) {
        destroyReadStream();
        failWithError(Error(NetworkRequestErrorDomain, HttpInternalErrorWhileBuildingRequestType, "Unable to obtain information on proxy servers needed for request"));
        return false;
    }
    const auto& first = proxies.front();
    if (first.isSet()) {
        setProxyHost(first.host);
        setProxyPort(first.port);
        setProxyType(typeName(first.type));
    }
    return true;
}

void HttpRequest::fetchPACFile()
{
    auto pac = *PACurl();
    auto scheme = asciiLowercase(pac.scheme());
    if (scheme == "file") {
        m_transfer.PACFileData.clear();
        m_transfer.PACFileFd = ::open(pac.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_transfer.PACFileFd < 0) {
            logWarning("The proxy auto-configuration file " + pac.path() + " cannot be opened: " + systemErrorText(errno));
            startRequestAfterPAC();
            return;
        }
        struct stat status {};
        if (::fstat(m_transfer.PACFileFd, &status) == 0 && S_ISREG(status.st_mode)) {
            // The run loop cannot wait on a regular file (it is always
            // ready, and epoll refuses it): it is read here, within its
            // ceiling, as a local file is read at once.
            ::close(m_transfer.PACFileFd);
            m_transfer.PACFileFd = -1;
            auto bytes = FileSystem::readFile(pac.path(), kMaxPACScriptBytes);
            if (bytes.isError()) {
                logWarning("The proxy auto-configuration file " + pac.path() + " cannot be read: " + bytes.error().message);
                startRequestAfterPAC();
                return;
            }
            runPACScriptThenStart(decodePACScript(std::string(bytes.value().begin(), bytes.value().end())));
            return;
        }
        auto loop = requestLoop();
        if (!loop)
            loop = RunLoop::currentShared();
        std::weak_ptr<HttpRequest> weak = self();
        m_transfer.PACFileSource = loop->addFd(m_transfer.PACFileFd, RunLoop::Readable, [weak](uint32_t events) {
            if (auto request = weak.lock()) {
                std::lock_guard lock(request->m_cancelledLock);
                request->handlePACFileEvent((events & RunLoop::Readable) == 0, (events & RunLoop::HangupOrError) != 0 && (events & RunLoop::Readable) == 0);
            }
        });
        auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(PACSecondsLeft()));
        m_transfer.PACFileTimer = loop->addTimer(limit, false, [weak] {
            if (auto request = weak.lock()) {
                std::lock_guard lock(request->m_cancelledLock);
                request->timeOutPACRead();
            }
        });
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequestAfterPAC();
        return;
    }
    auto pacRequest = HttpRequest::requestWithURL(pac);
    pacRequest->setIsPACFileRequest(true);
    pacRequest->setMaximumBodySizeInMemory(kMaxPACScriptBytes);
    pacRequest->setTimeOutSeconds(timeOutSeconds() > 0 ? PACSecondsLeft() : timeOutSeconds());
    if (isSynchronous()) {
        pacRequest->startSynchronous();
        runPACScriptThenStart(pacRequest->error() ? std::nullopt : pacRequest->responseString());
        return;
    }
    m_transfer.PACFileRequest = pacRequest;
    pacRequest->setQueuePriority(Operation::High);
    // A PAC download reports its end on the network thread while it holds
    // its own lock; this request carries on in a task of its own, so that
    // its lock is never taken inside the download's (it is taken the other
    // way round when this request starts or cancels the download).
    std::weak_ptr<HttpRequest> weak = self();
    auto finished = [weak] {
        NetworkThread::shared().post([weak] {
            if (auto request = weak.lock()) {
                std::lock_guard lock(request->m_cancelledLock);
                if (request->m_transfer.PACFileRequest)
                    request->finishedDownloadingPACFile(*request->m_transfer.PACFileRequest);
            }
        });
    };
    pacRequest->setCompletionBlock(finished);
    pacRequest->setFailedBlock(finished);
    pacRequest->startAsynchronous();
    // The waiting request keeps its slot: without one more, requests that
    // all wait for their PAC files would leave none for the downloads.
    widenSharedQueue(1);
}

void HttpRequest::handlePACFileEvent(bool ended, bool failed)
{
    if (m_transfer.PACFileFd < 0)
        return;
    if (!ended && !failed) {
        char buffer[16384];
        auto got = ::read(m_transfer.PACFileFd, buffer, sizeof buffer);
        if (got > 0 && m_transfer.PACFileData.size() + static_cast<size_t>(got) > kMaxPACScriptBytes) {
            logWarning("The proxy auto-configuration file is larger than " + std::to_string(kMaxPACScriptBytes) + " bytes; it is not used");
            failed = true;
        } else if (got > 0) {
            m_transfer.PACFileData.append(buffer, static_cast<size_t>(got));
            return;
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        } else {
            failed = got < 0;
        }
    }
    std::string data = std::move(m_transfer.PACFileData);
    cancelPACFetch();
    runPACScriptThenStart(failed ? std::nullopt : decodePACScript(data));
}

void HttpRequest::timeOutPACRead()
{
    handlePACFileEvent(true, true);
}

double HttpRequest::PACSecondsLeft()
{
    return pacSecondsLeft(timeOutSeconds(), lastActivityTime() > 0 ? lastActivityTime() : Clock::now());
}

void HttpRequest::runPACScriptThenStart(const std::optional<std::string>& script)
{
    auto currentURL = url();
    if (!script || !currentURL) {
        startRequestAfterPAC();
        return;
    }
    PacEvaluator::Options options;
    // A script without a bound could hold the request for ever; with the
    // timeout off it still gets the evaluator's own.
    if (timeOutSeconds() > 0)
        options.timeoutSeconds = PACSecondsLeft();
    if (isSynchronous()) {
        // Only the caller's thread waits, as it waits for the whole request.
        applyPACProxies(PacEvaluator(*script, options).proxiesForURL(*currentURL));
        startRequestAfterPAC();
        return;
    }
    // The network thread runs every other request: a script that loops or
    // waits on a name server must hold none of them, so it is waited for
    // on a thread of its own and the request carries on when it answers.
    auto loop = requestLoop();
    if (!loop)
        loop = RunLoop::currentShared();
    uint64_t evaluation = ++m_transfer.PACEvaluation;
    m_transfer.PACEvaluationPending = true;
    std::weak_ptr<HttpRequest> weak = self();
    auto evaluate = [weak, loop, evaluation, script = *script, options, target = *currentURL] {
        auto proxies = PacEvaluator(script, options).proxiesForURL(target);
        loop->post([weak, evaluation, proxies = std::move(proxies)] {
            auto request = weak.lock();
            if (!request)
                return;
            std::lock_guard lock(request->m_cancelledLock);
            // A cancel, or a later run of the request, has moved on.
            if (!request->m_transfer.PACEvaluationPending || request->m_transfer.PACEvaluation != evaluation)
                return;
            request->m_transfer.PACEvaluationPending = false;
            if (request->error() || request->isCancelled())
                return;
            request->applyPACProxies(proxies);
            request->startRequestAfterPAC();
        });
    };
    if (auto started = Thread::detach("PAC script", std::move(evaluate)); started.isError()) {
        m_transfer.PACEvaluationPending = false;
        logWarning("The proxy auto-configuration script could not be run: " + started.error().message);
        startRequestAfterPAC();
    }
}

void HttpRequest::applyPACProxies(const ErrorOr<std::vector<ProxySettings>>& proxies)
{
    if (proxies.isError()) {
        logWarning("The proxy auto-configuration script gave no proxy: " + proxies.error().message);
        return;
    }
    if (!proxies.value().empty() && proxies.value().front().isSet()) {
        const auto& first = proxies.value().front();
        setProxyHost(first.host);
        setProxyPort(first.port);
        setProxyType(typeName(first.type));
    }
}

void HttpRequest::finishedDownloadingPACFile(HttpRequest& pacRequest)
{
    auto script = pacRequest.error() ? std::nullopt : pacRequest.responseString();
    widenSharedQueue(-1);
    m_transfer.PACFileRequest.reset();
    if (!error() && !isCancelled())
        runPACScriptThenStart(script);
}

// A request waiting for its PAC script has no connection yet, but holds its
// place in the shared queue: without one more place for each, ten requests
// waiting on scripts that loop or trickle kept every later request waiting,
// and their own time in the queue was not counted against their timeouts.
void HttpRequest::lendSlotWhileWaitingForPAC()
{
    if (isSynchronous() || m_transfer.PACSlotLent)
        return;
    m_transfer.PACSlotLent = true;
    widenSharedQueue(1);
}

void HttpRequest::startRequestAfterPAC()
{
    takeBackPACSlot();
    startRequest();
}

void HttpRequest::takeBackPACSlot()
{
    if (!std::exchange(m_transfer.PACSlotLent, false))
        return;
    widenSharedQueue(-1);
}

void HttpRequest::cancelPACFetch()
{
    takeBackPACSlot();
    m_transfer.PACEvaluationPending = false;
    auto loop = requestLoop();
    if (m_transfer.PACFileFd >= 0) {
        if (loop) {
            loop->removeSource(m_transfer.PACFileSource);
            loop->removeSource(m_transfer.PACFileTimer);
        }
        ::close(m_transfer.PACFileFd);
        m_transfer.PACFileFd = -1;
        m_transfer.PACFileSource = 0;
        m_transfer.PACFileTimer = 0;
        m_transfer.PACFileData.clear();
    }
    if (auto download = std::move(m_transfer.PACFileRequest)) {
        download->setCompletionBlock(nullptr);
        download->setFailedBlock(nullptr);
        download->cancel();
        widenSharedQueue(-1);
    }
}

}
