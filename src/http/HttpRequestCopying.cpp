// New requests made from an existing one: copies to send it again, and HEAD twins that learn a GET's size first.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/TemporaryFile.h"

namespace montrelle {

namespace {

// The bytes of `from` in a new temporary file; the path, or empty when the
// source cannot be read or the copy not written.
std::string duplicateIntoTemporaryFile(const std::string& from)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {};
    auto made = TemporaryFile::create();
    if (made.isError()) {
        ::close(in);
        return {};
    }
    std::string path = made->path();
    int out = made->releaseFd();
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            ok = false;
        if (count <= 0)
            break;
        if (!FileDescriptor::writeAll(out, buffer, static_cast<size_t>(count))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

}

std::shared_ptr<HttpRequest> HttpRequest::makeRequestOfSameClass(const std::optional<Url>& newURL)
{
    return make<HttpRequest>(newURL);
}

// What a copy and a HEAD twin both take over: what the request asks for
// besides its body, and how it connects and authenticates.
void HttpRequest::takeOverConnectionSettings(HttpRequest& from)
{
    setRequestHeaders(from.requestHeaders());
    setRequestCookies(from.requestCookies());
    setUseCookiePersistence(from.useCookiePersistence());
    setUseKeychainPersistence(from.useKeychainPersistence());
    setUseSessionPersistence(from.useSessionPersistence());
    setAllowCompressedResponse(from.allowCompressedResponse());
    setUsername(from.username());
    setPassword(from.password());
    setDomain(from.domain());
    setProxyUsername(from.proxyUsername());
    setProxyPassword(from.proxyPassword());
    setProxyDomain(from.proxyDomain());
    setProxyHost(from.proxyHost());
    setProxyPort(from.proxyPort());
    setProxyType(from.proxyType());
    setShouldPresentAuthenticationDialog(from.shouldPresentAuthenticationDialog());
    setShouldPresentProxyAuthenticationDialog(from.shouldPresentProxyAuthenticationDialog());
    setTimeOutSeconds(from.timeOutSeconds());
    setUseHTTPVersionOne(from.useHTTPVersionOne());
    setValidatesSecureCertificate(from.validatesSecureCertificate());
    setExtraTrustFile(from.extraTrustFile());
    setClientCertificateIdentity(from.clientCertificateIdentity());
    setClientCertificates(from.clientCertificates());
    setPACurl(from.PACurl());
    setShouldPresentCredentialsBeforeChallenge(from.shouldPresentCredentialsBeforeChallenge());
    setNumberOfTimesToRetryOnTimeout(from.numberOfTimesToRetryOnTimeout());
    setShouldUseRFC2616RedirectBehaviour(from.shouldUseRFC2616RedirectBehaviour());
    setShouldResendBodyToOtherOrigins(from.shouldResendBodyToOtherOrigins());
    // After the method, whose setter may have switched it off.
    setShouldAttemptPersistentConnection(from.shouldAttemptPersistentConnection());
    setPersistentConnectionTimeoutSeconds(from.persistentConnectionTimeoutSeconds());
}

std::shared_ptr<HttpRequest> HttpRequest::copy()
{
    auto made = makeRequestOfSameClass(url());
    auto& twin = *made;
    twin.setDelegate(delegate());
    twin.setRequestMethod(requestMethod());
    {
        std::lock_guard publishedLock(m_publishedLock);
        std::lock_guard twinLock(twin.m_publishedLock);
        twin.m_published.postBody = m_published.postBody;
        twin.m_published.hasPostBody = m_published.hasPostBody;
        twin.m_published.didStartSelector = m_published.didStartSelector;
        twin.m_published.didFinishSelector = m_published.didFinishSelector;
        twin.m_published.didFailSelector = m_published.didFailSelector;
    }
    twin.setShouldStreamPostDataFromDisk(shouldStreamPostDataFromDisk());
    twin.setPostBodyFilePath(postBodyFilePath());
    twin.takeOverConnectionSettings(*this);
    twin.setDownloadDestinationPath(downloadDestinationPath());
    twin.setTemporaryFileDownloadPath(temporaryFileDownloadPath());
    twin.setUploadProgressDelegate(uploadProgressDelegate());
    twin.setDownloadProgressDelegate(downloadProgressDelegate());
    twin.setPostLength(postLength());
    twin.setHaveBuiltPostBody(haveBuiltPostBody());
    twin.setShouldResetDownloadProgress(shouldResetDownloadProgress());
    twin.setShouldResetUploadProgress(shouldResetUploadProgress());
    twin.setShowAccurateProgress(showAccurateProgress());
    twin.setDefaultResponseEncoding(defaultResponseEncoding());
    twin.setAllowResumeForFileDownloads(allowResumeForFileDownloads());
    twin.setUserInfo(userInfo());
    twin.setTag(tag());
    twin.setShouldRedirect(shouldRedirect());
    twin.setAuthenticationScheme(authenticationScheme());
    twin.prepareCopiedBody(*this);
    return made;
}

void HttpRequest::prepareCopiedBody(HttpRequest& source)
{
    // A body file the source made for itself is deleted with the source:
    // shared, the copy would announce its length and send nothing once the
    // source is gone. The copy takes bytes of its own.
    if (source.didCreateTemporaryPostDataFile() && !source.postBodyFilePath().empty()) {
        // Once the source has ended its file is gone: the copy keeps the
        // path and fails on it, rather than send an empty body.
        auto own = duplicateIntoTemporaryFile(source.postBodyFilePath());
        if (!own.empty())
            setPostBodyFilePath(own);
        setDidCreateTemporaryPostDataFile(!own.empty());
    }
    // The length and its header are measured again from what is there now,
    // so they can never promise bytes the copy does not have.
    {
        std::lock_guard publishedLock(m_publishedLock);
        m_published.requestHeaders.erase("Content-Length");
    }
    setPostLength(0);
    setHaveBuiltPostBody(false);
}

std::shared_ptr<HttpRequest> HttpRequest::HEADRequest()
{
    auto made = makeRequestOfSameClass(url());
    made->takeOverConnectionSettings(*this);
    made->setMainRequest(this);
    made->setRequestMethod("HEAD");
    return made;
}

}
