// Choosing a request's proxy: the system settings and PAC scripts, fetched and run before the request starts.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/AsciiText.h"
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
            startRequest();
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
        auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeOutSeconds()));
        m_transfer.PACFileTimer = loop->addTimer(limit, false, [weak] {
            if (auto request = weak.lock()) {
                std::lock_guard lock(request->m_cancelledLock);
                request->timeOutPACRead();
            }
        });
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto pacRequest = HttpRequest::requestWithURL(pac);
    pacRequest->setIsPACFileRequest(true);
    pacRequest->setTimeOutSeconds(timeOutSeconds());
    if (isSynchronous()) {
        pacRequest->startSynchronous();
        if (!pacRequest->error())
            runPACScript(pacRequest->responseString());
        startRequest();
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
        if (got > 0) {
            m_transfer.PACFileData.append(buffer, static_cast<size_t>(got));
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        failed = got < 0;
    }
    std::string data = std::move(m_transfer.PACFileData);
    cancelPACFetch();
    if (!failed) {
        auto text = TextEncoding::utf8().decode(data);
        if (text.isError())
            text = TextEncoding::isoLatin1().decode(data);
        if (!text.isError())
            runPACScript(text.value());
    }
    startRequest();
}

void HttpRequest::timeOutPACRead()
{
    handlePACFileEvent(true, true);
}

void HttpRequest::runPACScript(const std::optional<std::string>& script)
{
    if (!script)
        return;
    auto currentURL = url();
    if (!currentURL)
        return;
    PacEvaluator::Options options;
    options.timeoutSeconds = timeOutSeconds();
    auto proxies = PacEvaluator(*script, options).proxiesForURL(*currentURL);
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
    if (!pacRequest.error())
        runPACScript(pacRequest.responseString());
    widenSharedQueue(-1);
    m_transfer.PACFileRequest.reset();
    if (!error() && !isCancelled())
        startRequest();
}

void HttpRequest::cancelPACFetch()
{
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
