#pragma once

#include <map>
#include <memory>
#include <string>

#include "http/HttpRequestDelegate.h"
#include "platform/core/Error.h"
#include "sharing/OAuthSigner.h"

namespace montrelle {

class FlickrAPIContext;
class FlickrAPIRequest;

// An answer of the site, flattened: "frob._text", "auth.token._text",
// "photoid._text", "stat"… Text nodes sit under "_text".
class FlickrResponse {
public:
    std::map<std::string, std::string> entries;

    // The entry, or an empty text when there is none.
    std::string text(const std::string& path) const;
    bool has(const std::string& path) const { return entries.count(path) != 0; }
};

inline constexpr const char* kFlickrErrorDomain = "FlickrAPIRequestErrorDomain";
enum FlickrErrorCode {
    // The exchange itself failed: the HTTP client's error is the underlying one.
    FlickrConnectionError = 1,
    // The site answered with an HTTP status other than 200.
    FlickrHTTPStatusError = 2,
    // The answer could not be read.
    FlickrFaultyResponseError = 3,
    // The site refused the call ("stat" was "fail").
    FlickrAPIFailureError = 4,
    // The picture to upload could not be read.
    FlickrFileError = 5,
};

// What a request reports, on the main thread. Every call is optional.
class FlickrAPIRequestDelegate {
public:
    virtual ~FlickrAPIRequestDelegate() = default;
    virtual void flickrAPIRequestDidObtainOAuthRequestToken(FlickrAPIRequest&, const std::string& /*token*/, const std::string& /*secret*/) { }
    virtual void flickrAPIRequestDidObtainOAuthAccessToken(FlickrAPIRequest&, const std::string& /*token*/, const std::string& /*secret*/,
        const std::string& /*userFullName*/, const std::string& /*userName*/, const std::string& /*userNSID*/) { }
    virtual void flickrAPIRequestDidCompleteWithResponse(FlickrAPIRequest&, const FlickrResponse&) { }
    virtual void flickrAPIRequestDidFailWithError(FlickrAPIRequest&, const Error&) { }
};

// One call to the site at a time, signed with the context's credentials. A
// new call replaces one still running, which then reports nothing.
class FlickrAPIRequest : private HttpRequestDelegate {
public:
    explicit FlickrAPIRequest(FlickrAPIContext& context);
    ~FlickrAPIRequest() override;
    FlickrAPIRequest(const FlickrAPIRequest&) = delete;
    FlickrAPIRequest& operator=(const FlickrAPIRequest&) = delete;

    void setDelegate(FlickrAPIRequestDelegate* delegate) { m_delegate = delegate; }
    void setRequestTimeoutInterval(double seconds) { m_timeout = seconds; }
    double requestTimeoutInterval() const { return m_timeout; }
    // What the caller wants back with the answer: which stage this call is.
    void setSessionInfo(std::string info) { m_sessionInfo = std::move(info); }
    const std::string& sessionInfo() const { return m_sessionInfo; }

    bool isRunning() const { return m_running != nullptr; }
    void cancel();

    void fetchOAuthRequestTokenWithCallbackURL(const std::string& callbackURL);
    void fetchOAuthAccessTokenWithRequestToken(const std::string& requestToken, const std::string& verifier);
    void callAPIMethodWithGET(const std::string& method, const OAuthSigner::Parameters& arguments = {});
    // The file is streamed from disk as it goes out; the name and type are
    // what the site is told of it.
    void uploadImageStream(const std::string& path, const std::string& suggestedFilename, const std::string& MIMEType,
        const OAuthSigner::Parameters& arguments);

private:
    enum class Call { RequestToken,
        AccessToken,
        Method,
        Upload };

    void run(std::shared_ptr<HttpRequest> request, Call call);
    void fail(const Error& error);
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void answer(Call call, int status, const std::string& body);

    FlickrAPIContext& m_context;
    FlickrAPIRequestDelegate* m_delegate = nullptr;
    double m_timeout = 60.0;
    std::string m_sessionInfo;
    std::shared_ptr<HttpRequest> m_running;
    Call m_call = Call::Method;
};

// Splits an address the browser handed back into the request token and the
// verifier; false when it is not the callback address or lacks either.
bool ExtractOAuthCallback(const std::string& received, const std::string& callbackBase,
    std::string* requestToken, std::string* verifier);

// The answers of the site, read: a form-encoded token answer, a JSON
// method answer, an upload's XML answer.
ErrorOr<FlickrResponse> parseFlickrJSONResponse(const std::string& body);
ErrorOr<FlickrResponse> parseFlickrUploadResponse(const std::string& body);

}
