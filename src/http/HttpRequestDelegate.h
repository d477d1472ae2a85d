#pragma once

#include <cstdint>
#include <string>

#include "platform/net/HttpHeaders.h"
#include "platform/net/Url.h"

namespace montrelle {

class HttpRequest;

// What a request tells its delegate and its queue, on the main thread. Every
// call is optional: the defaults do nothing. The two calls whose mere
// presence changes how a request behaves say so through a `responds…`
// answer: a delegate that takes the body piece by piece, and one that wants
// to confirm redirects.
class HttpRequestDelegate {
public:
    virtual ~HttpRequestDelegate() = default;

    virtual void requestStarted(HttpRequest&) { }
    virtual void requestDidReceiveResponseHeaders(HttpRequest&, const HttpHeaders&) { }
    virtual void requestWillRedirectToURL(HttpRequest&, const Url&) { }
    virtual void requestFinished(HttpRequest&) { }
    virtual void requestFailed(HttpRequest&) { }
    virtual void requestRedirected(HttpRequest&) { }
    virtual void requestDidReceiveData(HttpRequest&, const std::string&) { }
    virtual void authenticationNeededForRequest(HttpRequest&) { }
    virtual void proxyAuthenticationNeededForRequest(HttpRequest&) { }

    virtual bool respondsToDidReceiveData() const { return false; }
    virtual bool respondsToWillRedirect() const { return false; }
    // Whether the two credential questions above are answered: a request
    // asks only then.
    virtual bool respondsToAuthenticationNeeded() const { return false; }
    virtual bool respondsToProxyAuthenticationNeeded() const { return false; }
};

// Told of the bytes a request moves (progress reporting builds on it). An
// indicator answers the first two: its maximum is set to 1.0 when it is
// attached, and its value is the fraction done.
class HttpProgressDelegate {
public:
    virtual ~HttpProgressDelegate() = default;
    virtual void setMaxValue(double) { }
    virtual void setDoubleValue(double) { }
    virtual void requestDidReceiveBytes(HttpRequest&, int64_t) { }
    virtual void requestDidSendBytes(HttpRequest&, int64_t) { }
    virtual void requestIncrementDownloadSizeBy(HttpRequest&, int64_t) { }
    virtual void requestIncrementUploadSizeBy(HttpRequest&, int64_t) { }
};

// The queue a request reports to beside its delegate: it hears the delegate
// calls and follows the progress.
class HttpRequestQueueListener : public HttpRequestDelegate, public HttpProgressDelegate {
};

}
