#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/HttpCacheDelegate.h"
#include "http/HttpCacheableRequest.h"
#include "http/HttpRequestDelegate.h"
#include "http/NetworkRequestError.h"
#include "platform/core/Error.h"
#include "platform/core/OperationQueue.h"
#include "platform/net/Cookie.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/HttpReadStream.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/ProxySettings.h"
#include "platform/core/RunLoop.h"
#include "platform/core/TextEncoding.h"
#include "platform/net/TlsSettings.h"
#include "platform/net/Url.h"

namespace montrelle {

class HttpAuthentication;
class HttpDataDecompressor;
class HttpInputStream;
struct HttpCredentials;
struct HttpSessionCredentials;
struct Credential;
struct HttpConnectionInfo;
struct HttpRequestBlocks;

inline constexpr const char* HttpRequestVersion = "1.0";
inline constexpr int RedirectionLimit = 5;
// The body a request must send or receive within each timeout period to be
// given another: a timeout of t seconds ends a body slower than 16 KiB per
// t seconds (1.6 KB/s at the default 10 s), as curl's low-speed limit does,
// while a big download or upload that keeps moving is never cut off.
inline constexpr uint64_t kTimeoutProgressBytes = 16 * 1024;
inline constexpr int HttpWWANBandwidthThrottleAmount = 14800;
inline constexpr const char* HttpRequestRunLoopMode = "HttpRequestRunLoopMode";

enum HttpRequestErrorType {
    HttpConnectionFailureErrorType = 1,
    HttpRequestTimedOutErrorType = 2,
    HttpAuthenticationErrorType = 3,
    HttpRequestCancelledErrorType = 4,
    HttpUnableToCreateRequestErrorType = 5,
    HttpInternalErrorWhileBuildingRequestType = 6,
    HttpInternalErrorWhileApplyingCredentialsType = 7,
    HttpFileManagementError = 8,
    HttpTooMuchRedirectionErrorType = 9,
    HttpUnhandledExceptionError = 10,
    HttpCompressionError = 11,
};

// One HTTP exchange from creation to its end: what to send, the state of the
// connection while it runs, and the response. Requests live in shared
// pointers; the delegates and the cache are not owned. Asynchronous requests
// wait in the shared queue (4 at once) and do their network work on the one
// network thread; every report reaches its listeners on the main thread, in
// order.
class HttpRequest : public Operation, public HttpCacheableRequest {
public:
    using UserInfo = std::map<std::string, std::string>;
    using Block = std::function<void()>;
    using HeadersBlock = std::function<void(const HttpHeaders&)>;
    using DataBlock = std::function<void(const std::string&)>;
    // Progress amount and total; the amount is negative when an attempt
    // that is made again takes back what it reported.
    using SizeBlock = std::function<void(int64_t, uint64_t)>;
    using DeltaBlock = std::function<void(int64_t)>;
    // Which delegate call a report makes; the defaults call the matching
    // method of HttpRequestDelegate, a caller may name another of its own.
    using Selector = std::function<void(HttpRequestDelegate&, HttpRequest&)>;
    using HeadersSelector = std::function<void(HttpRequestDelegate&, HttpRequest&, const HttpHeaders&)>;
    using UrlSelector = std::function<void(HttpRequestDelegate&, HttpRequest&, const Url&)>;
    using DataSelector = std::function<void(HttpRequestDelegate&, HttpRequest&, const std::string&)>;

    static std::shared_ptr<HttpRequest> requestWithURL(const std::optional<Url>& url);
    static std::shared_ptr<HttpRequest> requestWithURL(const std::optional<Url>& url, HttpCacheDelegate* cache, int cachePolicy = 0);
    ~HttpRequest() override;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Class-wide settings.
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    // The most bytes a response body kept in memory may have (inflated,
    // when it is compressed); a larger one fails its request. Requests take
    // the class's value when they are made: 16 MiB unless set (the sharing
    // answers need a few), 0 for none. A request that expects a larger body
    // raises its own, or has it written to a file.
    static uint64_t defaultMaximumBodySizeInMemory();
    static void setDefaultMaximumBodySizeInMemory(uint64_t bytes);
    // Inflating to a file or a data listener, a body may grow this many
    // times its compressed size once it is past the grace below; more is
    // taken for a decompression bomb and fails the request.
    static constexpr uint64_t kMaximumInflationRatio = 1000;
    static constexpr uint64_t kInflationRatioGrace = 100ull << 20;
    static std::shared_ptr<OperationQueue> sharedQueue();
    static std::shared_ptr<RunLoop> threadForRequest(HttpRequest* request = nullptr);
    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool on);
    static void showNetworkActivityIndicator() { }
    static void hideNetworkActivityIndicator() { }
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeded();
    static HttpCacheDelegate* defaultCache();
    static void setDefaultCache(HttpCacheDelegate* cache);
    static std::optional<std::string> defaultUserAgentString();
    static void setDefaultUserAgentString(std::optional<std::string> agent);
    static std::vector<Cookie> sessionCookies();
    static void setSessionCookies(std::vector<Cookie> cookies);
    static void addSessionCookie(const Cookie& cookie);
    static void clearSession();
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    static void parseMimeType(std::string* mimeType, std::optional<TextEncoding>* responseEncoding, const std::optional<std::string>& contentType);
    static std::optional<double> dateFromRFC1123String(const std::string& text);
    // The parts of the URL that cookies are matched on.
    static CookieURL cookieURL(const Url& url);
    static std::optional<double> expiryDateForRequest(HttpRequest& request, double maxAge);
    static bool removeFileAtPath(const std::string& path, Error* error);
    static void expirePersistentConnections();
    // The pooled connections known; for tests and diagnostics.
    static size_t persistentConnectionCount();

    // Bandwidth throttling, shared by every request: 0 bytes per second
    // turns it off.
    static bool isBandwidthThrottled();
    static uint64_t maxBandwidthPerSecond();
    static void setMaxBandwidthPerSecond(uint64_t bytes);
    static void incrementBandwidthUsedInLastSecond(uint64_t bytes);
    static uint64_t averageBandwidthUsedPerSecond();
    static void measureBandwidthUsage();
    // How much one read of a request body may take now.
    static uint64_t maxUploadReadLength();

    // The shared errors.
    static const Error& HttpRequestTimedOutError();
    static const Error& HttpAuthenticationError();
    static const Error& HttpRequestCancelledError();
    static const Error& HttpUnableToCreateRequestError();
    static const Error& HttpTooMuchRedirectionError();

    // Running.
    void startAsynchronous();
    void startSynchronous();
    void start() override;
    void main() override;
    bool isConcurrent() const override { return true; }
    bool isExecuting() const override { return m_inProgress.load(); }
    bool isFinished() const override { return m_finished.load(); }
    bool isCancelled() const override;
    void cancel() override;
    void clearDelegatesAndCancel();
    void markAsFinished();

    // The response.
    std::optional<std::string> responseData() override;
    bool isResponseCompressed() override;
    std::optional<std::string> responseString();

    // Listeners.
    HttpRequestDelegate* delegate();
    void setDelegate(HttpRequestDelegate* delegate);
    void setOutSideDelegate(void* object) { publish(&Published::outSideDelegate, object); }
    HttpRequestQueueListener* queue();
    void setQueue(HttpRequestQueueListener* queue);
    HttpProgressDelegate* uploadProgressDelegate();
    void setUploadProgressDelegate(HttpProgressDelegate* delegate);
    HttpProgressDelegate* downloadProgressDelegate();
    void setDownloadProgressDelegate(HttpProgressDelegate* delegate);
    void setDidStartSelector(Selector s);
    void setDidReceiveResponseHeadersSelector(HeadersSelector s);
    void setWillRedirectSelector(UrlSelector s);
    void setDidFinishSelector(Selector s);
    void setDidFailSelector(Selector s);
    void setDidReceiveDataSelector(DataSelector s, bool delegateResponds = true);
    void setStartedBlock(Block block);
    void setHeadersReceivedBlock(HeadersBlock block);
    void setCompletionBlock(Block block);
    void setFailedBlock(Block block);
    void setBytesReceivedBlock(SizeBlock block);
    void setBytesSentBlock(SizeBlock block);
    void setDownloadSizeIncrementedBlock(DeltaBlock block);
    void setUploadSizeIncrementedBlock(DeltaBlock block);
    void setDataReceivedBlock(DataBlock block);
    void setAuthenticationNeededBlock(Block block);
    void setProxyAuthenticationNeededBlock(Block block);
    void setRequestRedirectedBlock(Block block);
    // A subclass's own look at the end of a successful request; runs on the
    // main thread after the listeners.
    virtual void requestFinishedHook() { }
    virtual bool hasRequestFinishedHook() const { return false; }

    // What to send.
    std::optional<Url> url() override;
    void setURL(const std::optional<Url>& url);
    std::string requestMethod();
    void setRequestMethod(const std::string& method);
    void addRequestHeader(const std::string& name, const std::string& value);
    std::map<std::string, std::string> requestHeaders();
    void setRequestHeaders(std::map<std::string, std::string> headers);
    void appendPostData(const std::string& data);
    void appendPostDataFromFile(const std::string& path);
    void setPostBody(std::string body);
    std::string postBody();
    void setupPostBody();
    virtual void buildPostBody();
    void buildRequestHeaders();
    void applyCookieHeader();
    void applyAuthorizationHeader();
    void updatePartialDownloadSize();
    std::vector<Cookie> requestCookies();
    void setRequestCookies(std::vector<Cookie> cookies);

    // Redirects.
    void redirectToURL(const Url& url);

    // A new, unstarted request of the same class with the same settings, to
    // send the same request again; it rebuilds its body.
    std::shared_ptr<HttpRequest> copy();
    // A HEAD request for the same resource and with the same connection
    // settings, that learns the size of this GET before it runs.
    std::shared_ptr<HttpRequest> HEADRequest();

    // Temporary files.
    bool removeTemporaryDownloadFile();
    bool removeTemporaryUncompressedDownloadFile();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();

    void failWithError(const Error& error);

    // Authentication. The answerer of a credential question sets
    // username/password (or the proxy twins) and calls
    // retryUsingSuppliedCredentials, or declines with cancelAuthentication;
    // either may be called from any thread.
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();
    void addBasicAuthenticationHeader(const std::string& username, const std::string& password);
    static std::string base64forData(const std::string& bytes);
    // The permanent credential store; a port of 0 stands for a URL without one.
    static void saveCredentials(const Credential& credential, const std::string& host, int port, const std::string& protocol, const std::string& realm);
    static void saveCredentialsForProxy(const Credential& credential, const std::string& host, int port, const std::string& realm);
    static std::optional<Credential> savedCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm);
    static std::optional<Credential> savedCredentialsForProxy(const std::string& host, int port, const std::string& protocol, const std::string& realm);
    static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm);
    static void removeCredentialsForProxy(const std::string& host, int port, const std::string& realm);
    // The credentials applied during this process's life, oldest first.
    static size_t sessionCredentialsCount();
    static size_t sessionProxyCredentialsCount();

    // Progress: amounts go to the queue, then to the progress delegates and
    // blocks, on the main thread.
    // Sets an indicator to progress / total; nothing for a total of 0.
    static void updateProgressIndicator(HttpProgressDelegate* indicator, uint64_t progress, uint64_t total);
    // Sets an indicator's maximum to 1.0, the scale every value is sent in.
    static void setIndicatorMaximum(HttpProgressDelegate* listener);
    // Pauses or resumes this request's connection as the throttle says.
    void performThrottling();
    void updateProgressIndicators();
    void incrementUploadSizeBy(int64_t amount);
    void incrementDownloadSizeBy(int64_t amount);

    // What the caller sets before the start (Settings): a setter called
    // once the request has started leaves the value as it was and logs a
    // warning.
    bool useCookiePersistence() { return m_settings.useCookiePersistence; }
    void setUseCookiePersistence(bool value) { changeSetting(&Settings::useCookiePersistence, value, "useCookiePersistence"); }
    bool useKeychainPersistence() { return m_settings.useKeychainPersistence; }
    void setUseKeychainPersistence(bool value) { changeSetting(&Settings::useKeychainPersistence, value, "useKeychainPersistence"); }
    bool useSessionPersistence() { return m_settings.useSessionPersistence; }
    void setUseSessionPersistence(bool value) { changeSetting(&Settings::useSessionPersistence, value, "useSessionPersistence"); }
    bool allowCompressedResponse() { return m_settings.allowCompressedResponse; }
    void setAllowCompressedResponse(bool value) { changeSetting(&Settings::allowCompressedResponse, value, "allowCompressedResponse"); }
    bool shouldCompressRequestBody() { return m_settings.shouldCompressRequestBody; }
    void setShouldCompressRequestBody(bool value) { changeSetting(&Settings::shouldCompressRequestBody, value, "shouldCompressRequestBody"); }
    std::optional<std::string> userAgent() { return m_settings.userAgent; }
    void setUserAgent(std::optional<std::string> value) { changeSetting(&Settings::userAgent, std::move(value), "userAgent"); }
    std::string domain() { return m_settings.domain; }
    void setDomain(std::string value) { changeSetting(&Settings::domain, std::move(value), "domain"); }
    std::string proxyDomain() { return m_settings.proxyDomain; }
    void setProxyDomain(std::string value) { changeSetting(&Settings::proxyDomain, std::move(value), "proxyDomain"); }
    bool shouldPresentAuthenticationDialog() { return m_settings.shouldPresentAuthenticationDialog; }
    void setShouldPresentAuthenticationDialog(bool value) { changeSetting(&Settings::shouldPresentAuthenticationDialog, value, "shouldPresentAuthenticationDialog"); }
    bool shouldPresentProxyAuthenticationDialog() { return m_settings.shouldPresentProxyAuthenticationDialog; }
    void setShouldPresentProxyAuthenticationDialog(bool value) { changeSetting(&Settings::shouldPresentProxyAuthenticationDialog, value, "shouldPresentProxyAuthenticationDialog"); }
    // Bounds each exchange as a whole, from the start of its run (a PAC
    // script's fetch and run included) to its last byte, not only the
    // silence between bytes: the bound moves on only while a body keeps
    // moving (kTimeoutProgressBytes per period), so a long download or
    // upload lives while a trickle does not. 0 or less: no bound.
    double timeOutSeconds() { return m_settings.timeOutSeconds; }
    void setTimeOutSeconds(double value) { changeSetting(&Settings::timeOutSeconds, value, "timeOutSeconds"); }
    uint64_t maximumBodySizeInMemory() { return m_settings.maximumBodySizeInMemory; }
    void setMaximumBodySizeInMemory(uint64_t value) { changeSetting(&Settings::maximumBodySizeInMemory, value, "maximumBodySizeInMemory"); }
    bool shouldResetUploadProgress() { return m_settings.shouldResetUploadProgress; }
    void setShouldResetUploadProgress(bool value) { changeSetting(&Settings::shouldResetUploadProgress, value, "shouldResetUploadProgress"); }
    bool shouldResetDownloadProgress() { return m_settings.shouldResetDownloadProgress; }
    void setShouldResetDownloadProgress(bool value) { changeSetting(&Settings::shouldResetDownloadProgress, value, "shouldResetDownloadProgress"); }
    HttpRequest* mainRequest() { return m_settings.mainRequest; }
    void setMainRequest(HttpRequest* value) { changeSetting(&Settings::mainRequest, value, "mainRequest"); }
    TextEncoding defaultResponseEncoding() { return m_settings.defaultResponseEncoding; }
    void setDefaultResponseEncoding(TextEncoding value) { changeSetting(&Settings::defaultResponseEncoding, std::move(value), "defaultResponseEncoding"); }
    bool allowResumeForFileDownloads() { return m_settings.allowResumeForFileDownloads; }
    void setAllowResumeForFileDownloads(bool value) { changeSetting(&Settings::allowResumeForFileDownloads, value, "allowResumeForFileDownloads"); }
    UserInfo userInfo() { return m_settings.userInfo; }
    void setUserInfo(UserInfo value) { changeSetting(&Settings::userInfo, std::move(value), "userInfo"); }
    int64_t tag() { return m_settings.tag; }
    void setTag(int64_t value) { changeSetting(&Settings::tag, value, "tag"); }
    bool useHTTPVersionOne() { return m_settings.useHTTPVersionOne; }
    void setUseHTTPVersionOne(bool value) { changeSetting(&Settings::useHTTPVersionOne, value, "useHTTPVersionOne"); }
    bool shouldRedirect() { return m_settings.shouldRedirect; }
    void setShouldRedirect(bool value) { changeSetting(&Settings::shouldRedirect, value, "shouldRedirect"); }
    bool validatesSecureCertificate() { return m_settings.validatesSecureCertificate; }
    void setValidatesSecureCertificate(bool value) { changeSetting(&Settings::validatesSecureCertificate, value, "validatesSecureCertificate"); }
    std::optional<TlsIdentity> clientCertificateIdentity() { return m_settings.clientCertificateIdentity; }
    void setClientCertificateIdentity(std::optional<TlsIdentity> value) { changeSetting(&Settings::clientCertificateIdentity, std::move(value), "clientCertificateIdentity"); }
    std::vector<std::string> clientCertificates() { return m_settings.clientCertificates; }
    void setClientCertificates(std::vector<std::string> value) { changeSetting(&Settings::clientCertificates, std::move(value), "clientCertificates"); }
    std::string extraTrustFile() { return m_settings.extraTrustFile; }
    void setExtraTrustFile(std::string value) { changeSetting(&Settings::extraTrustFile, std::move(value), "extraTrustFile"); }
    std::optional<Url> PACurl() { return m_settings.PACurl; }
    void setPACurl(std::optional<Url> value) { changeSetting(&Settings::PACurl, std::move(value), "PACurl"); }
    bool shouldPresentCredentialsBeforeChallenge() { return m_settings.shouldPresentCredentialsBeforeChallenge; }
    void setShouldPresentCredentialsBeforeChallenge(bool value) { changeSetting(&Settings::shouldPresentCredentialsBeforeChallenge, value, "shouldPresentCredentialsBeforeChallenge"); }
    int numberOfTimesToRetryOnTimeout() { return m_settings.numberOfTimesToRetryOnTimeout; }
    void setNumberOfTimesToRetryOnTimeout(int value) { changeSetting(&Settings::numberOfTimesToRetryOnTimeout, value, "numberOfTimesToRetryOnTimeout"); }
    // A redirect that keeps the method (307, or 301/302 under RFC 2616)
    // sends the body again only to the same origin unless this is on, as
    // curl keeps a request's data to the site it was meant for; otherwise
    // the request fails rather than hand the body to another site.
    bool shouldResendBodyToOtherOrigins() { return m_settings.shouldResendBodyToOtherOrigins; }
    void setShouldResendBodyToOtherOrigins(bool value) { changeSetting(&Settings::shouldResendBodyToOtherOrigins, value, "shouldResendBodyToOtherOrigins"); }
    bool shouldUseRFC2616RedirectBehaviour() { return m_settings.shouldUseRFC2616RedirectBehaviour; }
    void setShouldUseRFC2616RedirectBehaviour(bool value) { changeSetting(&Settings::shouldUseRFC2616RedirectBehaviour, value, "shouldUseRFC2616RedirectBehaviour"); }
    std::string runLoopMode() { return m_settings.runLoopMode; }
    void setRunLoopMode(std::string value) { changeSetting(&Settings::runLoopMode, std::move(value), "runLoopMode"); }
    int cacheStoragePolicy() override { return m_settings.cacheStoragePolicy; }
    void setCacheStoragePolicy(int value) { changeSetting(&Settings::cacheStoragePolicy, value, "cacheStoragePolicy"); }
    double secondsToCache() override { return m_settings.secondsToCache; }
    void setSecondsToCache(double value) { changeSetting(&Settings::secondsToCache, value, "secondsToCache"); }
    bool shouldWaitToInflateCompressedResponses() { return m_settings.shouldWaitToInflateCompressedResponses; }
    void setShouldWaitToInflateCompressedResponses(bool value) { changeSetting(&Settings::shouldWaitToInflateCompressedResponses, value, "shouldWaitToInflateCompressedResponses"); }
    bool isPACFileRequest() { return m_settings.isPACFileRequest; }
    void setIsPACFileRequest(bool value) { changeSetting(&Settings::isPACFileRequest, value, "isPACFileRequest"); }
    bool isSynchronous() { return m_settings.isSynchronous; }
    void setSynchronous(bool value) { changeSetting(&Settings::isSynchronous, value, "isSynchronous"); }

    // What the request publishes as it runs, and what the engine changes of
    // the request itself (Published): safe to read from any thread.
    std::optional<Url> originalURL() { return published(&Published::originalURL); }
    std::optional<Url> redirectURL() { return published(&Published::redirectURL); }
    bool shouldStreamPostDataFromDisk() { return published(&Published::shouldStreamPostDataFromDisk); }
    void setShouldStreamPostDataFromDisk(bool value) { publish(&Published::shouldStreamPostDataFromDisk, value); }
    std::string postBodyFilePath() { return published(&Published::postBodyFilePath); }
    void setPostBodyFilePath(std::string value) { publish(&Published::postBodyFilePath, std::move(value)); }
    std::string compressedPostBodyFilePath() { return published(&Published::compressedPostBodyFilePath); }
    bool didCreateTemporaryPostDataFile() { return published(&Published::didCreateTemporaryPostDataFile); }
    bool haveBuiltRequestHeaders() { return published(&Published::haveBuiltRequestHeaders); }
    HttpHeaders responseHeaders() override { return published(&Published::responseHeaders); }
    bool hasResponseHeaders() override { return published(&Published::hasResponseHeaders); }
    std::vector<Cookie> responseCookies() { return published(&Published::responseCookies); }
    std::string downloadDestinationPath() override { return published(&Published::downloadDestinationPath); }
    void setDownloadDestinationPath(std::string value) { publish(&Published::downloadDestinationPath, std::move(value)); }
    std::string temporaryFileDownloadPath() { return published(&Published::temporaryFileDownloadPath); }
    void setTemporaryFileDownloadPath(std::string value) { publish(&Published::temporaryFileDownloadPath, std::move(value)); }
    std::string temporaryUncompressedDataDownloadPath() { return published(&Published::temporaryUncompressedDataDownloadPath); }
    bool complete() override { return published(&Published::complete); }
    std::optional<Error> error() override { return published(&Published::error); }
    std::string username() { return published(&Published::username); }
    void setUsername(std::string value) { publish(&Published::username, std::move(value)); }
    std::string password() { return published(&Published::password); }
    void setPassword(std::string value) { publish(&Published::password, std::move(value)); }
    std::string proxyUsername() { return published(&Published::proxyUsername); }
    void setProxyUsername(std::string value) { publish(&Published::proxyUsername, std::move(value)); }
    std::string proxyPassword() { return published(&Published::proxyPassword); }
    void setProxyPassword(std::string value) { publish(&Published::proxyPassword, std::move(value)); }
    std::string rawResponseData() { return published(&Published::rawResponseData); }
    int authenticationRetryCount() { return published(&Published::authenticationRetryCount); }
    std::string authenticationScheme() { return published(&Published::authenticationScheme); }
    void setAuthenticationScheme(std::string value) { publish(&Published::authenticationScheme, std::move(value)); }
    std::string authenticationRealm() { return published(&Published::authenticationRealm); }
    int proxyAuthenticationRetryCount() { return published(&Published::proxyAuthenticationRetryCount); }
    std::string proxyAuthenticationScheme() { return published(&Published::proxyAuthenticationScheme); }
    std::string proxyAuthenticationRealm() { return published(&Published::proxyAuthenticationRealm); }
    int responseStatusCode() override { return published(&Published::responseStatusCode); }
    std::string responseStatusMessage() { return published(&Published::responseStatusMessage); }
    uint64_t contentLength() { return published(&Published::contentLength); }
    uint64_t partialDownloadSize() { return published(&Published::partialDownloadSize); }
    uint64_t postLength() { return published(&Published::postLength); }
    uint64_t totalBytesRead() { return published(&Published::totalBytesRead); }
    uint64_t totalBytesSent() { return published(&Published::totalBytesSent); }
    uint64_t lastBytesRead() { return published(&Published::lastBytesRead); }
    uint64_t lastBytesSent() { return published(&Published::lastBytesSent); }
    double lastActivityTime() { return published(&Published::lastActivityTime); }
    bool showAccurateProgress() { return published(&Published::showAccurateProgress); }
    void setShowAccurateProgress(bool value) { publish(&Published::showAccurateProgress, value); }
    bool updatedProgress() { return published(&Published::updatedProgress); }
    bool haveBuiltPostBody() { return published(&Published::haveBuiltPostBody); }
    uint64_t uploadBufferSize() { return published(&Published::uploadBufferSize); }
    void setUploadBufferSize(uint64_t value) { publish(&Published::uploadBufferSize, value); }
    TextEncoding responseEncoding() { return published(&Published::responseEncoding); }
    bool needsRedirect() { return published(&Published::needsRedirect); }
    int redirectCount() { return published(&Published::redirectCount); }
    std::string proxyHost() { return published(&Published::proxyHost); }
    void setProxyHost(std::string value) { publish(&Published::proxyHost, std::move(value)); }
    int proxyPort() { return published(&Published::proxyPort); }
    void setProxyPort(int value) { publish(&Published::proxyPort, value); }
    std::string proxyType() { return published(&Published::proxyType); }
    void setProxyType(std::string value) { publish(&Published::proxyType, std::move(value)); }
    int authenticationNeeded() { return published(&Published::authenticationNeeded); }
    bool readStreamIsScheduled() { return published(&Published::readStreamIsScheduled); }
    int retryCount() { return published(&Published::retryCount); }
    bool willRetryRequest() { return published(&Published::willRetryRequest); }
    bool shouldAttemptPersistentConnection() { return published(&Published::shouldAttemptPersistentConnection); }
    void setShouldAttemptPersistentConnection(bool value) { publish(&Published::shouldAttemptPersistentConnection, value); }
    double persistentConnectionTimeoutSeconds() { return published(&Published::persistentConnectionTimeoutSeconds); }
    void setPersistentConnectionTimeoutSeconds(double value) { publish(&Published::persistentConnectionTimeoutSeconds, value); }
    bool connectionCanBeReused() { return published(&Published::connectionCanBeReused); }
    bool downloadComplete() { return published(&Published::downloadComplete); }
    std::optional<uint32_t> requestID() { return published(&Published::requestID); }
    HttpCacheDelegate* downloadCache() { return published(&Published::downloadCache); }
    void setDownloadCache(HttpCacheDelegate* value) { publish(&Published::downloadCache, value); }
    int cachePolicy() override { return published(&Published::cachePolicy); }
    void setCachePolicy(int value) { publish(&Published::cachePolicy, value); }
    bool didUseCachedResponse() { return published(&Published::didUseCachedResponse); }
    bool inProgress() { return m_inProgress.load(); }

    // The "id" of the request's pool entry; none without one.
    std::optional<int> connectionID();
    // Whether this request's response came over a connection an earlier
    // response had used.
    bool connectionWasReused() { return m_connectionWasReused.load(); }

protected:
    explicit HttpRequest(const std::optional<Url>& url);
    // Every factory goes through here so that a subclass is made whole.
    template <typename T>
    static std::shared_ptr<T> make(const std::optional<Url>& url)
    {
        auto request = std::shared_ptr<T>(new T(url));
        return request;
    }

    std::recursive_mutex& cancelledLock() { return m_cancelledLock; }

    // A subclass that sends its body straight from pieces of its own (a
    // form's parts read from their files as they go out, never copied)
    // answers a fresh source of it, from its first byte, each time it is
    // asked: once for the length when the body is built, once per attempt.
    // None sends what appendPostData collected.
    virtual std::shared_ptr<HttpBodySource> postBodySource() { return nullptr; }

    // A fresh request of the receiver's own class: a subclass answers with
    // one of its own, so that copies and HEAD twins keep the class.
    virtual std::shared_ptr<HttpRequest> makeRequestOfSameClass(const std::optional<Url>& url);
    // Run on a copy, last: makes the body the source would send sendable
    // again by the copy. A subclass that builds its body from fields of its
    // own takes them over here and calls this one.
    virtual void prepareCopiedBody(HttpRequest& source);

    // A subclass that writes its body to a file of its own says so, so that
    // the file is removed with the request.
    void setDidCreateTemporaryPostDataFile(bool value) { publish(&Published::didCreateTemporaryPostDataFile, value); }

private:
    // What only the engine records as the request runs: a caller reads
    // these, and a value set from outside would be a lie about the
    // exchange (a request marked complete that never ran, a status no
    // server sent).
    void setOriginalURL(std::optional<Url> value) { publish(&Published::originalURL, std::move(value)); }
    void setRedirectURL(std::optional<Url> value) { publish(&Published::redirectURL, std::move(value)); }
    void setCompressedPostBodyFilePath(std::string value) { publish(&Published::compressedPostBodyFilePath, std::move(value)); }
    void setHaveBuiltRequestHeaders(bool value) { publish(&Published::haveBuiltRequestHeaders, value); }
    void setResponseHeaders(HttpHeaders value) { publish(&Published::responseHeaders, std::move(value)); }
    void setHasResponseHeaders(bool value) { publish(&Published::hasResponseHeaders, value); }
    void setResponseCookies(std::vector<Cookie> value) { publish(&Published::responseCookies, std::move(value)); }
    void setTemporaryUncompressedDataDownloadPath(std::string value) { publish(&Published::temporaryUncompressedDataDownloadPath, std::move(value)); }
    void setComplete(bool value) { publish(&Published::complete, value); }
    void setError(std::optional<Error> value) { publish(&Published::error, std::move(value)); }
    void setRawResponseData(std::string value) { publish(&Published::rawResponseData, std::move(value)); }
    void setAuthenticationRetryCount(int value) { publish(&Published::authenticationRetryCount, value); }
    void setAuthenticationRealm(std::string value) { publish(&Published::authenticationRealm, std::move(value)); }
    void setProxyAuthenticationRetryCount(int value) { publish(&Published::proxyAuthenticationRetryCount, value); }
    void setProxyAuthenticationScheme(std::string value) { publish(&Published::proxyAuthenticationScheme, std::move(value)); }
    void setProxyAuthenticationRealm(std::string value) { publish(&Published::proxyAuthenticationRealm, std::move(value)); }
    void setResponseStatusCode(int value) { publish(&Published::responseStatusCode, value); }
    void setResponseStatusMessage(std::string value) { publish(&Published::responseStatusMessage, std::move(value)); }
    void setContentLength(uint64_t value) { publish(&Published::contentLength, value); }
    void setPartialDownloadSize(uint64_t value) { publish(&Published::partialDownloadSize, value); }
    void setPostLength(uint64_t value) { publish(&Published::postLength, value); }
    void setTotalBytesRead(uint64_t value) { publish(&Published::totalBytesRead, value); }
    void setTotalBytesSent(uint64_t value) { publish(&Published::totalBytesSent, value); }
    void setLastBytesRead(uint64_t value) { publish(&Published::lastBytesRead, value); }
    void setLastBytesSent(uint64_t value) { publish(&Published::lastBytesSent, value); }
    void setLastActivityTime(double value) { publish(&Published::lastActivityTime, value); }
    void setUpdatedProgress(bool value) { publish(&Published::updatedProgress, value); }
    void setHaveBuiltPostBody(bool value) { publish(&Published::haveBuiltPostBody, value); }
    void setResponseEncoding(TextEncoding value) { publish(&Published::responseEncoding, std::move(value)); }
    void setNeedsRedirect(bool value) { publish(&Published::needsRedirect, value); }
    void setRedirectCount(int value) { publish(&Published::redirectCount, value); }
    void setAuthenticationNeeded(int value) { publish(&Published::authenticationNeeded, value); }
    void setReadStreamIsScheduled(bool value) { publish(&Published::readStreamIsScheduled, value); }
    void setRetryCount(int value) { publish(&Published::retryCount, value); }
    void setWillRetryRequest(bool value) { publish(&Published::willRetryRequest, value); }
    void setConnectionCanBeReused(bool value) { publish(&Published::connectionCanBeReused, value); }
    void setDownloadComplete(bool value) { publish(&Published::downloadComplete, value); }
    void setRequestID(std::optional<uint32_t> value) { publish(&Published::requestID, std::move(value)); }
    void setDidUseCachedResponse(bool value) { publish(&Published::didUseCachedResponse, value); }
    void setInProgressField(bool value) { m_inProgress.store(value); }

    enum class Inflation { Undecided,
        None,
        // Inflated only to learn its size; the body stays compressed.
        Measure,
        // The inflated bytes are the body.
        Keep };
    // A body inflated into memory as it arrives is held inflated only up to
    // this; past it the request keeps the compressed bytes, only measures
    // the inflated size, and responseData inflates them.
    static constexpr uint64_t kInflatedBodyWindow = 64ull << 20;

    // What the caller sets before the request starts. Plain fields: written
    // only by the caller, until start freezes them (m_settingsFrozen); from
    // then on any thread reads them, without a lock, and their setters
    // refuse. A copy or a HEAD twin starts with settings of its own.
    struct Settings {
        bool useCookiePersistence = true;
        bool useKeychainPersistence = false;
        bool useSessionPersistence = true;
        bool allowCompressedResponse = true;
        bool shouldCompressRequestBody = false;
        std::optional<std::string> userAgent;
        std::string domain;
        std::string proxyDomain;
        bool shouldPresentAuthenticationDialog = false;
        bool shouldPresentProxyAuthenticationDialog = true;
        double timeOutSeconds = 10.0;
        uint64_t maximumBodySizeInMemory = 0;
        bool shouldResetUploadProgress = true;
        bool shouldResetDownloadProgress = true;
        HttpRequest* mainRequest = nullptr;
        TextEncoding defaultResponseEncoding = TextEncoding::isoLatin1();
        bool allowResumeForFileDownloads = false;
        std::map<std::string, std::string> userInfo;
        int64_t tag = 0;
        bool useHTTPVersionOne = false;
        bool shouldRedirect = true;
        bool validatesSecureCertificate = true;
        std::optional<TlsIdentity> clientCertificateIdentity;
        std::vector<std::string> clientCertificates;
        std::string extraTrustFile;
        std::optional<Url> PACurl;
        bool shouldPresentCredentialsBeforeChallenge = true;
        int numberOfTimesToRetryOnTimeout = 0;
        bool shouldUseRFC2616RedirectBehaviour = false;
        bool shouldResendBodyToOtherOrigins = false;
        std::string runLoopMode = "default";
        int cacheStoragePolicy = 0;
        double secondsToCache = 0;
        bool shouldWaitToInflateCompressedResponses = true;
        bool isPACFileRequest = false;
        bool isSynchronous = false;
    };

    // What only the loop that runs the request touches, from its start to
    // its end (the network thread's, or the caller's for a synchronous
    // request): the connection, the files being written, inflation, the
    // challenge being answered. No lock; nothing else reads it while the
    // request runs, and the destructor only once that loop has let go.
    struct Transfer {
        int fileDownloadOutputFd = -1;
        int inflatedFileDownloadOutputFd = -1;
        bool cancelling = false;
        bool responseIsCompressed = false;
        Inflation inflation = Inflation::Undecided;
        std::string inflationInput;
        std::vector<uint8_t> inflationOutput;
        size_t inflationOffset = 0;
        uint64_t inflatedLength = 0;
        uint64_t compressedInflated = 0;
        bool inflationPaused = false;
        // The compressed body was inflated into the uncompressed temporary file
        // while it arrived, though the caller asked to inflate at the end.
        bool inflatedWhileReceiving = false;
        // The compressed bytes of a body inflated into memory, collected
        // until it passes kInflatedBodyWindow.
        std::string compressedBody;
        bool downloadAppends = false;
        std::string readBuffer;
        std::shared_ptr<HttpReadStream> readStream;
        std::shared_ptr<HttpInputStream> postBodyReadStream;
        std::shared_ptr<HttpConnectionInfo> connectionInfo;
        std::unique_ptr<HttpDataDecompressor> dataDecompressor;
        std::optional<HttpRequestMessage> request;
        RunLoop::SourceId statusTimer = 0;
        std::shared_ptr<HttpAuthentication> requestAuthentication;
        std::shared_ptr<HttpAuthentication> proxyAuthentication;
        std::shared_ptr<const HttpCredentials> requestCredentials;
        std::shared_ptr<const HttpCredentials> proxyCredentials;
        // Where the credentials given to the request are meant to go: the
        // first URL it ran for, or the one whose challenge an answerer met.
        std::optional<Url> credentialsOrigin;
        // The challenge response being answered, and whether the kept
        // authentication object has yet to read it.
        std::optional<HttpResponse> challengeResponse;
        bool challengeUnread = false;
        // Credentials applied but not yet accepted by a response: they reach
        // the permanent store only once one is neither 401 nor 407.
        std::vector<std::pair<bool, std::shared_ptr<const HttpCredentials>>> unconfirmedCredentials;
        // The PAC script being fetched, from a URL or read from a file.
        std::shared_ptr<HttpRequest> PACFileRequest;
        int PACFileFd = -1;
        std::string PACFileData;
        RunLoop::SourceId PACFileSource = 0;
        RunLoop::SourceId PACFileTimer = 0;
        // The script being run on a thread of its own: its answer counts
        // only while it is still awaited, and only for the run that asked.
        uint64_t PACEvaluation = 0;
        bool PACEvaluationPending = false;
        // The shared queue is one wider while the script is awaited.
        bool PACSlotLent = false;
        // The timeout counts from the start of the exchange (main sets it,
        // so that fetching and running a PAC script count), and moves on
        // only when a body has moved kTimeoutProgressBytes since it last
        // moved: a trickle of bytes cannot hold a request open for ever.
        bool exchangeAnchored = false;
        uint64_t bytesTowardProgress = 0;
        // When the throttle paused the connection, whose pause is not
        // counted against the timeout.
        double unscheduledAt = 0;
    };

    // What both sides share while the request runs: the response, progress,
    // the error and the state flags the network thread publishes, what the
    // engine changes of the request itself (its URL on a redirect, its
    // headers and body once built, the proxy a PAC script chose), the
    // credentials a caller supplies in answer to a challenge, and who hears
    // of it all (delegates, selectors, blocks). Behind m_publishedLock
    // alone; a listener is copied out under it and called after.
    struct Published {
        // What is sent, as the engine has it now: a redirect changes the URL
        // and method, building fills in the headers and body.
        std::optional<Url> url;
        std::optional<Url> originalURL;
        std::optional<Url> redirectURL;
        std::string requestMethod = "GET";
        std::map<std::string, std::string> requestHeaders;
        std::vector<Cookie> requestCookies;
        std::string postBody;
        bool hasPostBody = false;
        std::string compressedPostBody;
        int postBodyWriteFd = -1;
        bool shouldStreamPostDataFromDisk = false;
        std::string postBodyFilePath;
        std::string compressedPostBodyFilePath;
        bool didCreateTemporaryPostDataFile = false;
        bool haveBuiltRequestHeaders = false;
        bool haveBuiltPostBody = false;
        std::string downloadDestinationPath;
        std::string temporaryFileDownloadPath;
        std::string temporaryUncompressedDataDownloadPath;
        HttpCacheDelegate* downloadCache = nullptr;
        int cachePolicy = 0;

        // The connection: the proxy chosen (a PAC script may choose it), and
        // whether the connection is kept.
        std::string proxyHost;
        int proxyPort = 0;
        std::string proxyType;
        bool shouldAttemptPersistentConnection = true;
        double persistentConnectionTimeoutSeconds = 60.0;
        bool connectionCanBeReused = false;
        std::optional<uint32_t> requestID;
        bool readStreamIsScheduled = false;
        std::shared_ptr<RunLoop> loop;

        // The response.
        HttpHeaders responseHeaders;
        bool hasResponseHeaders = false;
        std::vector<Cookie> responseCookies;
        int responseStatusCode = 0;
        std::string responseStatusMessage;
        TextEncoding responseEncoding = TextEncoding::isoLatin1();
        std::string rawResponseData;
        // Some of the body went to the delegate rather than into rawResponseData.
        bool bodyPassedOn = false;
        // Past kInflatedBodyWindow a body inflated into memory is kept
        // compressed in rawResponseData, and responseData inflates it.
        bool bodyKeptCompressed = false;
        bool didUseCachedResponse = false;

        // Progress.
        uint64_t contentLength = 0;
        uint64_t partialDownloadSize = 0;
        uint64_t postLength = 0;
        uint64_t totalBytesRead = 0;
        uint64_t totalBytesSent = 0;
        uint64_t lastBytesRead = 0;
        uint64_t lastBytesSent = 0;
        double lastActivityTime = 0;
        bool showAccurateProgress = true;
        bool updatedProgress = false;
        uint64_t uploadBufferSize = 0;

        // State flags and the error.
        bool complete = false;
        bool downloadComplete = false;
        std::optional<Error> error;
        bool needsRedirect = false;
        int redirectCount = 0;
        int retryCount = 0;
        bool willRetryRequest = false;
        int authenticationNeeded = 0;

        // Credentials, which whoever answers a challenge sets while the
        // request waits, and the challenge they answer.
        std::string username;
        std::string password;
        std::string proxyUsername;
        std::string proxyPassword;
        int authenticationRetryCount = 0;
        std::string authenticationScheme;
        std::string authenticationRealm;
        int proxyAuthenticationRetryCount = 0;
        std::string proxyAuthenticationScheme;
        std::string proxyAuthenticationRealm;

        // Who hears of it.
        HttpRequestDelegate* delegate = nullptr;
        void* outSideDelegate = nullptr;
        HttpRequestQueueListener* queue = nullptr;
        HttpProgressDelegate* uploadProgressDelegate = nullptr;
        HttpProgressDelegate* downloadProgressDelegate = nullptr;
        std::unique_ptr<HttpRequestBlocks> blocks;
        Selector didStartSelector;
        HeadersSelector didReceiveResponseHeadersSelector;
        UrlSelector willRedirectSelector;
        Selector didFinishSelector;
        Selector didFailSelector;
        DataSelector didReceiveDataSelector;
        bool delegateRespondsToDataSelector = false;
    };

    std::shared_ptr<HttpRequest> self() { return std::static_pointer_cast<HttpRequest>(shared_from_this()); }

    // Running.
    void cancelOnRequestThread();
    // One attempt at the request, in the order its steps run.
    void startRequest();
    void resetForNewAttempt();
    // The body to send; nullopt when it cannot be had (the request has
    // failed), a null stream when there is none.
    std::optional<std::shared_ptr<HttpInputStream>> makeBodyStream();
    void applyConnectionSettings(const Url& currentURL);
    // The stream that last used the kept-alive connection this attempt
    // joins: closed on its own loop once the new one is open.
    struct PreviousStream {
        std::shared_ptr<HttpReadStream> stream;
        std::shared_ptr<RunLoop> loop;
    };
    PreviousStream joinPersistentConnection(const Url& currentURL);
    bool openReadStream(const PreviousStream& previous);
    void resetProgressForAttempt();
    void startStatusTimer();
    // Takes the request's kept-alive connection out of the shared list, so
    // no later request picks it up.
    void dropPersistentConnection();
    void handleNetworkEvent(HttpReadStream::Event event);
    void scheduleReadStream();
    void unscheduleReadStream();
    void destroyReadStream();
    void handleStreamError();
    bool retryUsingNewConnection();
    // Closes the connection of an attempt that is to be made again, keeping
    // what the next attempt needs (the body, a resumable download).
    void dropConnectionForRetry();
    void cancelLoad();
    void checkRequestStatus();
    bool shouldTimeOut();
    void noteBodyProgress(uint64_t bytes);
    static void recordBandwidthUsage();
    void updateStatus();
    void stopStatusTimer();
    std::shared_ptr<RunLoop> requestLoop();
    void runOnRequestLoop(std::function<void()> task);

    // Authentication (server side with proxy false, proxy side with true).
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    void resumeAfterChallenge(bool proxy);
    std::shared_ptr<const HttpCredentials> findCredentials(bool proxy);
    // Whether the credentials given to this request (its own, its main
    // request's, those written in its URL) may be sent to `target`: only to
    // the origin they were given for, as curl does. A redirect elsewhere,
    // or from https down to http on the same host, gets none of them.
    bool credentialsMayGoTo(const Url& target) const;
    bool applyCredentials(bool proxy, const std::shared_ptr<const HttpCredentials>& credentials);
    std::optional<HttpSessionCredentials> findSessionCredentials(bool proxy);
    bool willAskDelegateForCredentials(bool proxy);
    void askDelegateForCredentials(bool proxy);
    void failAuthentication();
    void failToApplyCredentials(bool proxy);
    void forgetRefusedCredentials(bool proxy);
    // Fills in Authorization and Proxy-Authorization from the session
    // stores before any challenge.
    void applySessionAuthorization();
    // After a response that is neither 401 nor 407: the credentials that
    // led to it are kept, and unchallenged Basic ones remembered.
    void rememberAcceptedCredentials();
    void releaseAuthentication();

    // Proxies.
    bool configureProxies();
    void fetchPACFile();
    void runPACScriptThenStart(const std::optional<std::string>& script);
    void applyPACProxies(const ErrorOr<std::vector<ProxySettings>>& proxies);
    double PACSecondsLeft();
    void finishedDownloadingPACFile(HttpRequest& pacRequest);
    void handlePACFileEvent(bool ended, bool failed);
    void timeOutPACRead();
    void cancelPACFetch();
    void lendSlotWhileWaitingForPAC();
    void takeBackPACSlot();
    void startRequestAfterPAC();

    // Response.
    void readResponseHeaders();
    void parseStringEncodingFromHeaders();
    bool willRedirect();
    bool willAskDelegateToConfirmRedirect();
    void performRedirect();
    // Completes the request from what its cache holds for its URL.
    void useDataFromCache();
    void handleBytesAvailable();
    bool readOnePiece();
    void handleStreamComplete();
    size_t readBufferSize();
    bool writeToDownloadFile(const char* bytes, size_t length);
    bool writeInflatedToDownloadFile(const std::vector<uint8_t>& inflated);
    bool appendToMemory(std::string_view bytes);
    // Fails the request over its body: what it received so far, in memory
    // or in files, goes.
    void failReceivingBody(const Error& error);
    bool failIfBodyCannotBeKept();
    // Inflation of a compressed body as it arrives: in slices whose output
    // is bounded, and for a bounded stretch per turn of the loop, pausing the
    // connection meanwhile, so one large body neither fills memory nor keeps
    // other requests waiting.
    void chooseInflation(bool toDelegate, bool toMemory);
    bool inflatePending();
    std::optional<Error> inflationLimitError();
    void keepBodyCompressed();
    void resumeInflation();
    std::optional<Error> finishDownloadFile();

    void updateUploadProgress();
    void removeUploadProgressSoFar();
    void updateDownloadProgress();
    void announceSizeChange(int64_t amount, bool upload);
    void reportProgress(int64_t amount, uint64_t progress, uint64_t total, uint64_t blockTotal, bool upload);
    void takeOverConnectionSettings(HttpRequest& from);

    // Reports.
    void requestStarted();
    void requestReceivedResponseHeaders(const HttpHeaders& headers);
    void requestWillRedirectToURL(const Url& url);
    void requestRedirected();
    void passOnReceivedData(std::string_view data);
    void deliverReceivedData(const std::string& data);
    void deliverPendingData();
    void releaseSpareBuffers();
    void requestFinished();
    void reportFinished();
    void reportFailure();
    void postToMainThread(std::function<void(HttpRequest&)> report);
    template <typename SelectorType>
    std::pair<HttpRequestDelegate*, SelectorType> delegateAndSelector(SelectorType Published::*selector);
    template <typename BlockType>
    BlockType currentBlock(BlockType HttpRequestBlocks::*block);

    void releaseBlocksOnMainThread();
    // Deletes the file a path field names and clears the field.
    bool removeTemporaryFile(std::string& path);
    // Deletes the body files the request made for itself once it has ended.
    void deleteTemporaryUploadFiles();

    // Refused, with a warning, once the request has started: the network
    // thread reads the settings without a lock.
    bool settingRefused(const char* name);
    template <typename T>
    void changeSetting(T Settings::*field, T value, const char* name)
    {
        if (!settingRefused(name))
            m_settings.*field = std::move(value);
    }
    template <typename T>
    T published(T Published::*field)
    {
        std::lock_guard lock(m_publishedLock);
        return m_published.*field;
    }
    template <typename T>
    void publish(T Published::*field, T value)
    {
        std::lock_guard lock(m_publishedLock);
        m_published.*field = std::move(value);
    }
    template <typename T>
    void setBlock(T HttpRequestBlocks::*block, T value);

    std::recursive_mutex m_cancelledLock;
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_inProgress { false };
    std::atomic<bool> m_connectionWasReused { false };
    std::atomic<bool> m_settingsFrozen { false };
    Settings m_settings;
    Transfer m_transfer;
    std::mutex m_publishedLock;
    Published m_published;
    // Pieces of the body on their way to the data delegate. One task on the
    // main thread hands over every piece that came meanwhile, and a piece's
    // buffer comes back for a later piece: a fast download otherwise cost
    // a wake of the main thread and a fresh allocation (its pages faulted
    // in one by one) for each piece, and took longer than curl.
    struct ReceivedData {
        std::mutex lock;
        std::deque<std::string> pending;
        std::vector<std::string> spare;
        bool posted = false;
    };
    ReceivedData m_receivedData;
};

}
