#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Cookie.h"
#include "platform/net/auth/HttpAuthentication.h"
#include "http/HttpRequest.h"
#include "platform/net/HttpReadStream.h"
#include "platform/core/RunLoop.h"

namespace montrelle {

// One kept-alive connection the client knows of. While a request uses it,
// `request` names that request; when idle, `stream` is the stream that
// read the last response (it keeps the connection open) and `expires` says
// until when it may be taken.
struct HttpConnectionInfo {
    int id = 0;
    std::string host;
    int port = 0;
    std::string scheme;
    std::optional<uint32_t> request;
    std::shared_ptr<HttpReadStream> stream;
    // The loop the stream belongs to: it may only be touched there.
    std::shared_ptr<RunLoop> loop;
    std::optional<double> expires;
};

struct HttpRequestBlocks {
    HttpRequest::Block completionBlock;
    HttpRequest::Block failureBlock;
    HttpRequest::Block startedBlock;
    HttpRequest::HeadersBlock headersReceivedBlock;
    HttpRequest::SizeBlock bytesReceivedBlock;
    HttpRequest::SizeBlock bytesSentBlock;
    HttpRequest::DeltaBlock downloadSizeIncrementedBlock;
    HttpRequest::DeltaBlock uploadSizeIncrementedBlock;
    HttpRequest::DataBlock dataReceivedBlock;
    HttpRequest::Block proxyAuthenticationNeededBlock;
    HttpRequest::Block authenticationNeededBlock;
    HttpRequest::Block requestRedirectedBlock;
};

// Credentials applied during the process's life. A server entry is found
// by its URL (or its URL's origin) and realm, a proxy entry by host and
// port. Entries are told apart by their credentials object, not its value.
// An entry without an authentication object is Basic credentials that a
// server took without a challenge.
struct HttpSessionCredentials {
    std::shared_ptr<HttpAuthentication> authentication;
    std::shared_ptr<const HttpCredentials> credentials;
    std::optional<Url> url;
    std::string scheme;
    std::optional<std::string> realm;
    std::string host;
    int port = 0;
};

// State shared by every request of the process.
struct HttpRequestState {
    static HttpRequestState& shared();

    std::recursive_mutex connectionsLock;
    std::recursive_mutex progressLock;
    std::mutex bandwidthThrottlingLock;
    std::recursive_mutex sessionCookiesLock;
    std::recursive_mutex sessionCredentialsLock;
    std::recursive_mutex delegateAuthenticationLock;
    std::mutex classMonitor;

    std::vector<std::shared_ptr<HttpConnectionInfo>> persistentConnectionsPool;
    int nextConnectionNumberToCreate = 0;
    uint32_t nextRequestID = 0;
    int runningRequestCount = 0;
    bool shouldUpdateNetworkActivityIndicator = true;

    std::optional<std::vector<Cookie>> sessionCookies;
    std::vector<HttpSessionCredentials> sessionCredentialsStore;
    std::vector<HttpSessionCredentials> sessionProxyCredentialsStore;
    std::optional<std::string> defaultUserAgent;
    double defaultTimeOutSeconds = 10.0;
    uint64_t defaultMaximumBodySizeInMemory = 16ull << 20;
    HttpCacheDelegate* defaultCache = nullptr;
    std::shared_ptr<OperationQueue> sharedQueue;

    // Bandwidth throttle, guarded by bandwidthThrottlingLock.
    uint64_t maxBandwidthPerSecond = 0;
    uint64_t bandwidthUsedInLastSecond = 0;
    std::optional<double> bandwidthMeasurementDate;
    std::vector<uint64_t> bandwidthUsageTracker;
    uint64_t averageBandwidthUsedPerSecond = 0;
    std::optional<double> throttleWakeUpTime;
    // Serialises the throttle decision of every body read.
    std::mutex readLock;
};

// Closes a stream on the loop it belongs to.
void closeStreamOnItsLoop(std::shared_ptr<HttpReadStream> stream, std::shared_ptr<RunLoop> loop);

// A fresh path in the temporary folder.
std::string temporaryFilePath();

}
