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

// State shared by every request of the process. Each lock stands above the
// fields it guards; a field is read and written only while holding it.
struct HttpRequestState {
    static HttpRequestState& shared();

    // Made once, before any request can see it, and never replaced: read
    // without a lock. The queue guards itself; changing its width is done
    // under connectionsLock so that two widenings do not lose one.
    std::shared_ptr<OperationQueue> sharedQueue;

    // Guards the pool of persistent connections, the numbering of
    // connections and requests, the count of running requests and the
    // activity indicator's switch, and a request's read stream while it is
    // closed or handed to the pool.
    std::recursive_mutex connectionsLock;
    std::vector<std::shared_ptr<HttpConnectionInfo>> persistentConnectionsPool;
    int nextConnectionNumberToCreate = 0;
    uint32_t nextRequestID = 0;
    int runningRequestCount = 0;
    bool shouldUpdateNetworkActivityIndicator = true;

    // Guards no field: it keeps a request's byte counters and its
    // completion, and any progress indicator's update, one at a time.
    std::recursive_mutex progressLock;

    // Guards sessionCookies. Recursive: the getter makes a missing list
    // through the setter, which takes it again.
    std::recursive_mutex sessionCookiesLock;
    std::optional<std::vector<Cookie>> sessionCookies;

    // Guards both stores of credentials applied during the process's life.
    std::recursive_mutex sessionCredentialsLock;
    std::vector<HttpSessionCredentials> sessionCredentialsStore;
    std::vector<HttpSessionCredentials> sessionProxyCredentialsStore;

    // Guards no field: it lets one request at a time decide how to answer
    // an authentication challenge, so that a second request waiting on the
    // same server finds the credentials the first one was given rather
    // than asking again.
    std::recursive_mutex delegateAuthenticationLock;

    // Guards the defaults a new request takes.
    std::mutex classMonitor;
    std::optional<std::string> defaultUserAgent;
    double defaultTimeOutSeconds = 10.0;
    uint64_t defaultMaximumBodySizeInMemory = 16ull << 20;
    HttpCacheDelegate* defaultCache = nullptr;

    // Guards the bandwidth throttle.
    std::mutex bandwidthThrottlingLock;
    uint64_t maxBandwidthPerSecond = 0;
    uint64_t bandwidthUsedInLastSecond = 0;
    std::optional<double> bandwidthMeasurementDate;
    std::vector<uint64_t> bandwidthUsageTracker;
    uint64_t averageBandwidthUsedPerSecond = 0;
    std::optional<double> throttleWakeUpTime;

    // Guards no field: it makes a body read's throttle decision (how much
    // may be read now) and the read itself one step, so that two reads do
    // not both take the same allowance.
    std::mutex readLock;
};

// Closes a stream on the loop it belongs to.
void closeStreamOnItsLoop(std::shared_ptr<HttpReadStream> stream, std::shared_ptr<RunLoop> loop);

// A fresh path in the temporary folder.
std::string temporaryFilePath();

}
