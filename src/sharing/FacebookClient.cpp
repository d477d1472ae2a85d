/*
 * Signs the user in, keeps the Graph access token and makes Graph calls.
 * getAccessTokenForPermissions reuses a token in memory or in the user defaults when it fits the
 * scope and has not lapsed; otherwise it opens the sign-in window, whose controller reports back
 * through setAccessToken. notifyDelegateForToken saves a token to the defaults and tells the
 * delegate. sendRequest runs each call on a detached thread and posts the answer to the main
 * thread through the shared Inbox, which the destructor empties.
 */
#include "sharing/FacebookClient.h"

#include "http/HttpRequest.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Thread.h"
#include "sharing/FacebookWebViewController.h"
#include "sharing/OAuthSigner.h"

namespace montrelle {

namespace {

// Trailing slashes are stripped so the "/" joins give a single slash: "x//" becomes "x".
std::string address(const UserDefault<const char*>& key)
{
    std::string value = UserDefaults::standard().value(key).value_or(key.initial);
    while (!value.empty() && value.back() == '/')
        value.pop_back();
    return value;
}

// Comma-separated with no spaces: {"a", "b"} gives "a,b"; no names give "".
std::string joined(const std::vector<std::string>& names)
{
    std::string scope;
    for (const auto& name : names)
        scope += (scope.empty() ? "" : ",") + name;
    return scope;
}

// Any byte of 0x80 or above fails, so UTF-8 text with non-ASCII letters counts as not ASCII.
bool isAscii(const std::string& bytes)
{
    for (unsigned char c : bytes) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

struct GraphJob {
    std::string request;
    std::optional<std::map<std::string, std::string>> params;
    bool postRequest = false;
    // Taken on the main thread when the call is made: the thread never
    // looks at the client's token, which the main thread may replace.
    std::string token;
};

// The answer's bytes, none when the request failed on the way.
std::optional<std::string> runGraphJob(const GraphJob& job)
{
    std::string url = FacebookClient::graphEndpoint() + "/" + job.request;
    std::string pairs;
    if (job.params) {
        for (const auto& [key, value] : *job.params)
            pairs += "&" + OAuthSigner::encode(key) + "=" + OAuthSigner::encode(value);
    }
    // The token goes first and each parameter adds "&key=value", in the map's sorted key order:
    // "access_token=T&a=1&b=2".
    std::string tokenPair = "access_token=" + OAuthSigner::encode(job.token);
    std::shared_ptr<HttpRequest> request;
    // POST sends the pairs as a form body; GET puts them in the query.
    if (job.postRequest) {
        auto parsed = Url::parse(url);
        request = HttpRequest::requestWithURL(parsed.isError() ? std::nullopt : std::optional<Url>(*parsed));
        request->setRequestMethod("POST");
        request->addRequestHeader("content-type", "application/x-www-form-urlencoded");
        request->setPostBody(tokenPair + pairs);
    } else {
        auto parsed = Url::parse(url + "?" + tokenPair + pairs);
        request = HttpRequest::requestWithURL(parsed.isError() ? std::nullopt : std::optional<Url>(*parsed));
    }
    // Blocks only this worker thread.
    request->startSynchronous();
    // A failure gives none; an answer with no body gives an empty string, so the two stay apart.
    if (request->error())
        return std::nullopt;
    return request->responseData().value_or(std::string());
}

}

struct FacebookClient::Inbox {
    // Read and cleared on the main thread only.
    FacebookClientDelegate* delegate = nullptr;
    FacebookClient* client = nullptr;
};

FacebookClient::FacebookClient(std::optional<std::string> appID, FacebookClientDelegate* delegate)
    : m_delegate(delegate)
    , m_inbox(std::make_shared<Inbox>())
{
    // A space pasted after the id would end up inside the sign-in address.
    if (appID)
        m_appID = std::string(trimmedWhitespace(*appID));
    m_inbox->delegate = delegate;
    m_inbox->client = this;
}

// Posted answers that arrive later find no delegate and deliver nothing.
FacebookClient::~FacebookClient()
{
    m_inbox->delegate = nullptr;
    m_inbox->client = nullptr;
}

std::string FacebookClient::graphEndpoint()
{
    return address(userdefault::FacebookGraphEndpointKey);
}

std::string FacebookClient::webSite()
{
    return address(userdefault::FacebookWebSiteKey);
}

std::string FacebookClient::loginSuccessPage()
{
    return webSite() + "/connect/login_success.html";
}

std::string FacebookClient::authorizationURL(const std::optional<std::string>& scope) const
{
    // The scope is appended as given: "a,b" ends the address with
    // "&scope=a,b&type=user_agent&display=popup". With no app id, client_id is empty.
    std::string url = graphEndpoint() + "/oauth/authorize?client_id=" + m_appID.value_or("") + "&redirect_uri=" + loginSuccessPage();
    if (scope)
        url += "&scope=" + *scope;
    return url + "&type=user_agent&display=popup";
}

void FacebookClient::getAccessTokenForPermissions(const std::vector<std::string>& permissions, bool cached)
{
    std::string scope = joined(permissions);
    // The stored token is read only when none is in memory, and only if both the token and its
    // permissions are stored; the expiry is optional.
    if (cached && !m_authToken) {
        auto& defaults = UserDefaults::standard();
        auto token = defaults.value(userdefault::FacebookAccessTokenKey);
        auto granted = defaults.value(userdefault::FacebookAccessPermissionsKey);
        if (token && granted) {
            std::optional<double> expiry;
            if (auto stored = defaults.value(userdefault::FacebookTokenExpiryKey))
                expiry = stored->unixTime();
            m_authToken = std::make_unique<FacebookToken>(*token, expiry, *granted);
        }
    }
    // The permissions must equal the scope apart from case, so a token for "a,b" does not serve
    // "b,a" or "a".
    if (m_authToken && m_authToken->isValidFor(scope, Clock::now())) {
        notifyDelegateForToken(m_authToken.get(), std::nullopt);
        return;
    }
    // Only the in-memory token goes; the stored one stays until it is overwritten.
    clearToken();
    std::string url = authorizationURL(scope);
    if (m_delegate && m_delegate->needsAuthentication(url, scope))
        return;
    // The controller is reused, so the window owner counts only when it is first created.
    if (!m_webViewController)
        m_webViewController = std::make_unique<FacebookWebViewController>(m_windowOwner);
    m_webViewController->setParent(this);
    m_webViewController->setPermissions(scope);
    m_webViewController->loadURL(url);
}

// The seconds count from now, and 0 means no expiry; with no token, none is left in force.
void FacebookClient::setAccessToken(const std::optional<std::string>& token, double expires, const std::string& permissions)
{
    m_authToken.reset();
    if (token)
        m_authToken = std::make_unique<FacebookToken>(*token, expires, permissions);
}

void FacebookClient::setAccessToken(const std::optional<std::string>& token, double expires, const std::string& permissions,
    const std::optional<std::string>& error)
{
    setAccessToken(token, expires, permissions);
    notifyDelegateForToken(m_authToken.get(), error);
}

// When there is a token, it is saved and any error is dropped. A token with no expiry removes the
// stored expiry, so that an old one does not attach to it.
void FacebookClient::notifyDelegateForToken(const FacebookToken* token, const std::optional<std::string>& error)
{
    FacebookTokenResult result;
    if (token) {
        auto& defaults = UserDefaults::standard();
        defaults.set(userdefault::FacebookAccessTokenKey, token->authenticationToken());
        if (token->expiry())
            defaults.set(userdefault::FacebookTokenExpiryKey, PropertyList::Date::fromUnixTime(*token->expiry()));
        else
            defaults.remove(userdefault::FacebookTokenExpiryKey);
        defaults.set(userdefault::FacebookAccessPermissionsKey, token->permissions());
        result.valid = true;
    } else {
        result.error = error;
    }
    if (m_delegate)
        m_delegate->tokenResult(result);
}

std::optional<std::string> FacebookClient::accessToken() const
{
    if (!m_authToken)
        return std::nullopt;
    return m_authToken->authenticationToken();
}

void FacebookClient::clearToken()
{
    m_authToken.reset();
}

void FacebookClient::invalidateCachedToken()
{
    clearToken();
    auto& defaults = UserDefaults::standard();
    defaults.remove(userdefault::FacebookAccessTokenKey);
    defaults.remove(userdefault::FacebookTokenExpiryKey);
    defaults.remove(userdefault::FacebookAccessPermissionsKey);
    // The next sign-in starts on a fresh page; the old window goes with its
    // controller rather than stay on screen where nothing can reach it.
    m_webViewController.reset();
}

void FacebookClient::sendRequest(const std::string& path)
{
    sendRequest(path, std::nullopt, false);
}

void FacebookClient::sendRequest(const std::string& path, const std::optional<std::map<std::string, std::string>>& params, bool usePostRequest)
{
    // Without a token the delegate hears nothing.
    if (!m_authToken)
        return;
    // The token is copied now, on the main thread.
    GraphJob job { path, params, usePostRequest, m_authToken->authenticationToken() };
    // The inbox is held weakly, so the lock fails once the client and its inbox are gone.
    std::weak_ptr<Inbox> inbox = m_inbox;
    auto started = Thread::detach("graph request", [job = std::move(job), inbox] {
        auto raw = runGraphJob(job);
        MainThread::post([inbox, raw = std::move(raw), request = job.request] {
            auto alive = inbox.lock();
            if (!alive || !alive->delegate)
                return;
            FacebookRequestResult result;
            result.request = request;
            if (raw) {
                // A non-ASCII answer gives an empty result, but raw keeps the bytes. A failure
                // leaves raw and sender empty.
                result.result = isAscii(*raw) ? *raw : std::string();
                result.raw = raw;
                result.sender = alive->client;
            }
            alive->delegate->requestResult(result);
        });
    });
    // If the thread never starts, no answer will come, and this log line is all that is left.
    if (started.isError())
        logError("The Graph request could not start: " + started.error().message);
}

void FacebookClient::showWindow()
{
    if (m_webViewController)
        m_webViewController->showWindow();
}

void FacebookClient::webViewWillShowUI()
{
    if (m_delegate)
        m_delegate->willShowUINotification(*this);
}

void FacebookClient::didDismissUI()
{
    if (m_delegate)
        m_delegate->didDismissUI(*this);
}

}
