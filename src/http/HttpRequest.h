#pragma once

#include <atomic>
#include <cstdint>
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
    // the class's value when they are made: 1 GiB unless set; 0 for none.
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
    void setOutSideDelegate(void* object) { m_outSideDelegate = object; }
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

    // Fields (see the accessors' names for their meaning).
#define MONTRELLE_HTTP_FIELD_WITH(Type, name, Name, Virt) \
    Type name() Virt                                      \
    {                                                     \
        std::lock_guard fieldLock(m_fieldLock);           \
        return m_##name;                                  \
    }                                                     \
    void set##Name(Type value)                            \
    {                                                     \
        std::lock_guard fieldLock(m_fieldLock);           \
        m_##name = std::move(value);                      \
    }
#define MONTRELLE_HTTP_FIELD(Type, name, Name) MONTRELLE_HTTP_FIELD_WITH(Type, name, Name, )
// The fields a response cache reads (HttpCacheableRequest).
#define MONTRELLE_HTTP_CACHED_FIELD(Type, name, Name) MONTRELLE_HTTP_FIELD_WITH(Type, name, Name, override)
    MONTRELLE_HTTP_FIELD(std::optional<Url>, originalURL, OriginalURL)
    MONTRELLE_HTTP_FIELD(std::optional<Url>, redirectURL, RedirectURL)
    MONTRELLE_HTTP_FIELD(bool, shouldStreamPostDataFromDisk, ShouldStreamPostDataFromDisk)
    MONTRELLE_HTTP_FIELD(std::string, postBodyFilePath, PostBodyFilePath)
    MONTRELLE_HTTP_FIELD(std::string, compressedPostBodyFilePath, CompressedPostBodyFilePath)
    MONTRELLE_HTTP_FIELD(bool, didCreateTemporaryPostDataFile, DidCreateTemporaryPostDataFile)
    MONTRELLE_HTTP_FIELD(bool, haveBuiltRequestHeaders, HaveBuiltRequestHeaders)
    MONTRELLE_HTTP_CACHED_FIELD(HttpHeaders, responseHeaders, ResponseHeaders)
    MONTRELLE_HTTP_CACHED_FIELD(bool, hasResponseHeaders, HasResponseHeaders)
    MONTRELLE_HTTP_FIELD(std::vector<Cookie>, responseCookies, ResponseCookies)
    MONTRELLE_HTTP_FIELD(bool, useCookiePersistence, UseCookiePersistence)
    MONTRELLE_HTTP_FIELD(bool, useKeychainPersistence, UseKeychainPersistence)
    MONTRELLE_HTTP_FIELD(bool, useSessionPersistence, UseSessionPersistence)
    MONTRELLE_HTTP_FIELD(bool, allowCompressedResponse, AllowCompressedResponse)
    MONTRELLE_HTTP_FIELD(bool, shouldCompressRequestBody, ShouldCompressRequestBody)
    MONTRELLE_HTTP_CACHED_FIELD(std::string, downloadDestinationPath, DownloadDestinationPath)
    MONTRELLE_HTTP_FIELD(std::string, temporaryFileDownloadPath, TemporaryFileDownloadPath)
    MONTRELLE_HTTP_FIELD(std::string, temporaryUncompressedDataDownloadPath, TemporaryUncompressedDataDownloadPath)
    MONTRELLE_HTTP_CACHED_FIELD(bool, complete, Complete)
    MONTRELLE_HTTP_CACHED_FIELD(std::optional<Error>, error, Error)
    MONTRELLE_HTTP_FIELD(std::string, username, Username)
    MONTRELLE_HTTP_FIELD(std::string, password, Password)
    MONTRELLE_HTTP_FIELD(std::optional<std::string>, userAgent, UserAgent)
    MONTRELLE_HTTP_FIELD(std::string, domain, Domain)
    MONTRELLE_HTTP_FIELD(std::string, proxyUsername, ProxyUsername)
    MONTRELLE_HTTP_FIELD(std::string, proxyPassword, ProxyPassword)
    MONTRELLE_HTTP_FIELD(std::string, proxyDomain, ProxyDomain)
    MONTRELLE_HTTP_FIELD(std::string, rawResponseData, RawResponseData)
    MONTRELLE_HTTP_FIELD(int, authenticationRetryCount, AuthenticationRetryCount)
    MONTRELLE_HTTP_FIELD(std::string, authenticationScheme, AuthenticationScheme)
    MONTRELLE_HTTP_FIELD(std::string, authenticationRealm, AuthenticationRealm)
    MONTRELLE_HTTP_FIELD(bool, shouldPresentAuthenticationDialog, ShouldPresentAuthenticationDialog)
    MONTRELLE_HTTP_FIELD(bool, shouldPresentProxyAuthenticationDialog, ShouldPresentProxyAuthenticationDialog)
    MONTRELLE_HTTP_FIELD(int, proxyAuthenticationRetryCount, ProxyAuthenticationRetryCount)
    MONTRELLE_HTTP_FIELD(std::string, proxyAuthenticationScheme, ProxyAuthenticationScheme)
    MONTRELLE_HTTP_FIELD(std::string, proxyAuthenticationRealm, ProxyAuthenticationRealm)
    MONTRELLE_HTTP_CACHED_FIELD(int, responseStatusCode, ResponseStatusCode)
    MONTRELLE_HTTP_FIELD(std::string, responseStatusMessage, ResponseStatusMessage)
    MONTRELLE_HTTP_FIELD(uint64_t, contentLength, ContentLength)
    MONTRELLE_HTTP_FIELD(uint64_t, partialDownloadSize, PartialDownloadSize)
    MONTRELLE_HTTP_FIELD(uint64_t, postLength, PostLength)
    MONTRELLE_HTTP_FIELD(uint64_t, totalBytesRead, TotalBytesRead)
    MONTRELLE_HTTP_FIELD(uint64_t, totalBytesSent, TotalBytesSent)
    MONTRELLE_HTTP_FIELD(uint64_t, lastBytesRead, LastBytesRead)
    MONTRELLE_HTTP_FIELD(uint64_t, lastBytesSent, LastBytesSent)
    MONTRELLE_HTTP_FIELD(double, lastActivityTime, LastActivityTime)
    MONTRELLE_HTTP_FIELD(double, timeOutSeconds, TimeOutSeconds)
    MONTRELLE_HTTP_FIELD(uint64_t, maximumBodySizeInMemory, MaximumBodySizeInMemory)
    MONTRELLE_HTTP_FIELD(bool, shouldResetUploadProgress, ShouldResetUploadProgress)
    MONTRELLE_HTTP_FIELD(bool, shouldResetDownloadProgress, ShouldResetDownloadProgress)
    MONTRELLE_HTTP_FIELD(HttpRequest*, mainRequest, MainRequest)
    MONTRELLE_HTTP_FIELD(bool, showAccurateProgress, ShowAccurateProgress)
    MONTRELLE_HTTP_FIELD(bool, updatedProgress, UpdatedProgress)
    MONTRELLE_HTTP_FIELD(bool, haveBuiltPostBody, HaveBuiltPostBody)
    MONTRELLE_HTTP_FIELD(uint64_t, uploadBufferSize, UploadBufferSize)
    MONTRELLE_HTTP_FIELD(TextEncoding, defaultResponseEncoding, DefaultResponseEncoding)
    MONTRELLE_HTTP_FIELD(TextEncoding, responseEncoding, ResponseEncoding)
    MONTRELLE_HTTP_FIELD(bool, allowResumeForFileDownloads, AllowResumeForFileDownloads)
    MONTRELLE_HTTP_FIELD(UserInfo, userInfo, UserInfo)
    MONTRELLE_HTTP_FIELD(int64_t, tag, Tag)
    MONTRELLE_HTTP_FIELD(bool, useHTTPVersionOne, UseHTTPVersionOne)
    MONTRELLE_HTTP_FIELD(bool, shouldRedirect, ShouldRedirect)
    MONTRELLE_HTTP_FIELD(bool, needsRedirect, NeedsRedirect)
    MONTRELLE_HTTP_FIELD(int, redirectCount, RedirectCount)
    MONTRELLE_HTTP_FIELD(bool, validatesSecureCertificate, ValidatesSecureCertificate)
    MONTRELLE_HTTP_FIELD(std::optional<TlsIdentity>, clientCertificateIdentity, ClientCertificateIdentity)
    MONTRELLE_HTTP_FIELD(std::vector<std::string>, clientCertificates, ClientCertificates)
    MONTRELLE_HTTP_FIELD(std::string, extraTrustFile, ExtraTrustFile)
    MONTRELLE_HTTP_FIELD(std::string, proxyHost, ProxyHost)
    MONTRELLE_HTTP_FIELD(int, proxyPort, ProxyPort)
    MONTRELLE_HTTP_FIELD(std::string, proxyType, ProxyType)
    MONTRELLE_HTTP_FIELD(std::optional<Url>, PACurl, PACurl)
    MONTRELLE_HTTP_FIELD(int, authenticationNeeded, AuthenticationNeeded)
    MONTRELLE_HTTP_FIELD(bool, shouldPresentCredentialsBeforeChallenge, ShouldPresentCredentialsBeforeChallenge)
    MONTRELLE_HTTP_FIELD(bool, inProgress, InProgressField)
    MONTRELLE_HTTP_FIELD(bool, readStreamIsScheduled, ReadStreamIsScheduled)
    MONTRELLE_HTTP_FIELD(int, numberOfTimesToRetryOnTimeout, NumberOfTimesToRetryOnTimeout)
    MONTRELLE_HTTP_FIELD(int, retryCount, RetryCount)
    MONTRELLE_HTTP_FIELD(bool, willRetryRequest, WillRetryRequest)
    MONTRELLE_HTTP_FIELD(bool, shouldAttemptPersistentConnection, ShouldAttemptPersistentConnection)
    MONTRELLE_HTTP_FIELD(double, persistentConnectionTimeoutSeconds, PersistentConnectionTimeoutSeconds)
    MONTRELLE_HTTP_FIELD(bool, connectionCanBeReused, ConnectionCanBeReused)
    MONTRELLE_HTTP_FIELD(bool, shouldUseRFC2616RedirectBehaviour, ShouldUseRFC2616RedirectBehaviour)
    MONTRELLE_HTTP_FIELD(bool, downloadComplete, DownloadComplete)
    MONTRELLE_HTTP_FIELD(std::optional<uint32_t>, requestID, RequestID)
    MONTRELLE_HTTP_FIELD(std::string, runLoopMode, RunLoopMode)
    MONTRELLE_HTTP_FIELD(HttpCacheDelegate*, downloadCache, DownloadCache)
    MONTRELLE_HTTP_CACHED_FIELD(int, cachePolicy, CachePolicy)
    MONTRELLE_HTTP_CACHED_FIELD(int, cacheStoragePolicy, CacheStoragePolicy)
    MONTRELLE_HTTP_FIELD(bool, didUseCachedResponse, DidUseCachedResponse)
    MONTRELLE_HTTP_CACHED_FIELD(double, secondsToCache, SecondsToCache)
    MONTRELLE_HTTP_FIELD(bool, shouldWaitToInflateCompressedResponses, ShouldWaitToInflateCompressedResponses)
    MONTRELLE_HTTP_FIELD(bool, isPACFileRequest, IsPACFileRequest)
    MONTRELLE_HTTP_FIELD(bool, isSynchronous, Synchronous)
#undef MONTRELLE_HTTP_FIELD
#undef MONTRELLE_HTTP_CACHED_FIELD
#undef MONTRELLE_HTTP_FIELD_WITH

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

private:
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
    void runPACScript(const std::optional<std::string>& script);
    void finishedDownloadingPACFile(HttpRequest& pacRequest);
    void handlePACFileEvent(bool ended, bool failed);
    void timeOutPACRead();
    void cancelPACFetch();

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
    void passOnReceivedData(std::string data);
    void requestFinished();
    void reportFinished();
    void reportFailure();
    void postToMainThread(std::function<void(HttpRequest&)> report);
    template <typename SelectorType>
    std::pair<HttpRequestDelegate*, SelectorType> delegateAndSelector(SelectorType HttpRequest::*selector);
    template <typename BlockType>
    BlockType currentBlock(BlockType HttpRequestBlocks::*block);

    void releaseBlocksOnMainThread();
    // Deletes the file a path field names and clears the field.
    bool removeTemporaryFile(std::string& path);
    // Deletes the body files the request made for itself once it has ended.
    void deleteTemporaryUploadFiles();

    std::recursive_mutex m_cancelledLock;
    std::mutex m_fieldLock;

    std::optional<Url> m_url;
    std::string m_requestMethod = "GET";
    HttpRequestDelegate* m_delegate = nullptr;
    void* m_outSideDelegate = nullptr;
    HttpRequestQueueListener* m_queue = nullptr;
    HttpProgressDelegate* m_uploadProgressDelegate = nullptr;
    HttpProgressDelegate* m_downloadProgressDelegate = nullptr;
    std::string m_postBody;
    bool m_hasPostBody = false;
    std::string m_compressedPostBody;
    std::map<std::string, std::string> m_requestHeaders;
    std::vector<Cookie> m_requestCookies;
    int m_postBodyWriteFd = -1;

    std::optional<Url> m_originalURL;
    std::optional<Url> m_redirectURL;
    bool m_shouldStreamPostDataFromDisk = false;
    std::string m_postBodyFilePath;
    std::string m_compressedPostBodyFilePath;
    bool m_didCreateTemporaryPostDataFile = false;
    bool m_haveBuiltRequestHeaders = false;
    HttpHeaders m_responseHeaders;
    bool m_hasResponseHeaders = false;
    std::vector<Cookie> m_responseCookies;
    bool m_useCookiePersistence = true;
    bool m_useKeychainPersistence = false;
    bool m_useSessionPersistence = true;
    bool m_allowCompressedResponse = true;
    bool m_shouldCompressRequestBody = false;
    std::string m_downloadDestinationPath;
    std::string m_temporaryFileDownloadPath;
    std::string m_temporaryUncompressedDataDownloadPath;
    int m_fileDownloadOutputFd = -1;
    int m_inflatedFileDownloadOutputFd = -1;
    bool m_complete = false;
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_inProgress { false };
    std::optional<Error> m_error;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_userAgent;
    std::string m_domain;
    std::string m_proxyUsername;
    std::string m_proxyPassword;
    std::string m_proxyDomain;
    std::string m_rawResponseData;
    // Some of the body went to the delegate rather than into rawResponseData.
    bool m_bodyPassedOn = false;
    int m_authenticationRetryCount = 0;
    std::string m_authenticationScheme;
    std::string m_authenticationRealm;
    bool m_shouldPresentAuthenticationDialog = false;
    bool m_shouldPresentProxyAuthenticationDialog = true;
    int m_proxyAuthenticationRetryCount = 0;
    std::string m_proxyAuthenticationScheme;
    std::string m_proxyAuthenticationRealm;
    int m_responseStatusCode = 0;
    std::string m_responseStatusMessage;
    uint64_t m_contentLength = 0;
    uint64_t m_partialDownloadSize = 0;
    uint64_t m_postLength = 0;
    uint64_t m_totalBytesRead = 0;
    uint64_t m_totalBytesSent = 0;
    uint64_t m_lastBytesRead = 0;
    uint64_t m_lastBytesSent = 0;
    double m_lastActivityTime = 0;
    double m_timeOutSeconds = 10.0;
    uint64_t m_maximumBodySizeInMemory = 0;
    bool m_shouldResetUploadProgress = true;
    bool m_shouldResetDownloadProgress = true;
    HttpRequest* m_mainRequest = nullptr;
    bool m_showAccurateProgress = true;
    bool m_updatedProgress = false;
    bool m_haveBuiltPostBody = false;
    uint64_t m_uploadBufferSize = 0;
    TextEncoding m_defaultResponseEncoding = TextEncoding::isoLatin1();
    TextEncoding m_responseEncoding = TextEncoding::isoLatin1();
    bool m_allowResumeForFileDownloads = false;
    std::map<std::string, std::string> m_userInfo;
    int64_t m_tag = 0;
    bool m_useHTTPVersionOne = false;
    bool m_shouldRedirect = true;
    bool m_needsRedirect = false;
    int m_redirectCount = 0;
    bool m_validatesSecureCertificate = true;
    std::optional<TlsIdentity> m_clientCertificateIdentity;
    std::vector<std::string> m_clientCertificates;
    std::string m_extraTrustFile;
    std::string m_proxyHost;
    int m_proxyPort = 0;
    std::string m_proxyType;
    std::optional<Url> m_PACurl;
    int m_authenticationNeeded = 0;
    bool m_shouldPresentCredentialsBeforeChallenge = true;
    bool m_inProgressField = false;
    bool m_readStreamIsScheduled = false;
    int m_numberOfTimesToRetryOnTimeout = 0;
    int m_retryCount = 0;
    bool m_willRetryRequest = false;
    bool m_shouldAttemptPersistentConnection = true;
    double m_persistentConnectionTimeoutSeconds = 60.0;
    bool m_connectionCanBeReused = false;
    bool m_shouldUseRFC2616RedirectBehaviour = false;
    bool m_downloadComplete = false;
    std::optional<uint32_t> m_requestID;
    std::string m_runLoopMode = "default";
    HttpCacheDelegate* m_downloadCache = nullptr;
    int m_cachePolicy = 0;
    int m_cacheStoragePolicy = 0;
    bool m_didUseCachedResponse = false;
    double m_secondsToCache = 0;
    bool m_shouldWaitToInflateCompressedResponses = true;
    bool m_isPACFileRequest = false;
    bool m_isSynchronous = false;
    std::atomic<bool> m_connectionWasReused { false };
    bool m_cancelling = false;
    bool m_responseIsCompressed = false;
    enum class Inflation { Undecided,
        None,
        // Inflated only to learn its size; the body stays compressed.
        Measure,
        // The inflated bytes are the body.
        Keep };
    Inflation m_inflation = Inflation::Undecided;
    std::string m_inflationInput;
    std::vector<uint8_t> m_inflationOutput;
    size_t m_inflationOffset = 0;
    uint64_t m_inflatedLength = 0;
    uint64_t m_compressedInflated = 0;
    bool m_inflationPaused = false;
    // The compressed body was inflated into the uncompressed temporary file
    // while it arrived, though the caller asked to inflate at the end.
    bool m_inflatedWhileReceiving = false;
    // A body inflated into memory as it arrives is held inflated only up to
    // kInflatedBodyWindow; past it the request keeps the compressed bytes
    // (collected here until then), only measures the inflated size, and
    // responseData inflates them (m_bodyKeptCompressed, under m_fieldLock).
    static constexpr uint64_t kInflatedBodyWindow = 64ull << 20;
    std::string m_compressedBody;
    bool m_bodyKeptCompressed = false;
    bool m_downloadAppends = false;
    std::string m_readBuffer;

    // Only on the loop that runs the request.
    std::shared_ptr<HttpReadStream> m_readStream;
    std::shared_ptr<HttpInputStream> m_postBodyReadStream;
    std::shared_ptr<HttpConnectionInfo> m_connectionInfo;
    std::unique_ptr<HttpDataDecompressor> m_dataDecompressor;
    std::optional<HttpRequestMessage> m_request;
    RunLoop::SourceId m_statusTimer = 0;
    std::shared_ptr<RunLoop> m_loop;

    std::shared_ptr<HttpAuthentication> m_requestAuthentication;
    std::shared_ptr<HttpAuthentication> m_proxyAuthentication;
    std::shared_ptr<const HttpCredentials> m_requestCredentials;
    std::shared_ptr<const HttpCredentials> m_proxyCredentials;
    // The challenge response being answered, and whether the kept
    // authentication object has yet to read it.
    std::optional<HttpResponse> m_challengeResponse;
    bool m_challengeUnread = false;
    // Credentials applied but not yet accepted by a response: they reach
    // the permanent store only once one is neither 401 nor 407.
    std::vector<std::pair<bool, std::shared_ptr<const HttpCredentials>>> m_unconfirmedCredentials;
    std::shared_ptr<HttpRequest> m_PACFileRequest;
    int m_PACFileFd = -1;
    std::string m_PACFileData;
    RunLoop::SourceId m_PACFileSource = 0;
    RunLoop::SourceId m_PACFileTimer = 0;

    std::unique_ptr<HttpRequestBlocks> m_blocks;
    Selector m_didStartSelector;
    HeadersSelector m_didReceiveResponseHeadersSelector;
    UrlSelector m_willRedirectSelector;
    Selector m_didFinishSelector;
    Selector m_didFailSelector;
    DataSelector m_didReceiveDataSelector;
    bool m_delegateRespondsToDataSelector = false;
};

}
