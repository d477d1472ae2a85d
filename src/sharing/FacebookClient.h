#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sharing/FacebookToken.h"

class QWidget;

namespace montrelle {

class FacebookClient;
class FacebookWebViewController;

// What the client hands its delegate.
struct FacebookTokenResult {
    // A token is in force.
    bool valid = false;
    // Why not, as the site put it in the sign-in's redirect.
    std::optional<std::string> error;
};

struct FacebookRequestResult {
    // The answer as ASCII text (empty when it is not ASCII, or no answer came).
    std::string result;
    // The Graph path that was asked for.
    std::string request;
    // The answer's bytes; none when the request failed.
    std::optional<std::string> raw;
    FacebookClient* sender = nullptr;
};

// Every call is optional; all of them come on the main thread.
class FacebookClientDelegate {
public:
    virtual ~FacebookClientDelegate() = default;
    virtual void tokenResult(const FacebookTokenResult&) { }
    virtual void requestResult(const FacebookRequestResult&) { }
    // True takes the sign-in over: no sign-in window opens.
    virtual bool needsAuthentication(const std::string& /*url*/, const std::string& /*permissions*/) { return false; }
    virtual void willShowUINotification(FacebookClient&) { }
    virtual void didDismissUI(FacebookClient&) { }
};

// A signed-in Facebook account: the application id, the access token (kept
// in the user defaults from run to run), the sign-in state, the sign-in
// window when a token must be asked for, and plain Graph calls on threads of
// their own.
class FacebookClient {
public:
    enum SignState { SignedOut = 0,
        SigningIn = 1,
        SignedIn = 2 };

    FacebookClient(std::optional<std::string> appID, FacebookClientDelegate* delegate);
    ~FacebookClient();
    FacebookClient(const FacebookClient&) = delete;
    FacebookClient& operator=(const FacebookClient&) = delete;

    static std::string graphEndpoint();
    static std::string webSite();
    // The OAuth redirect address, with the site's plain "http://" scheme.
    static std::string loginSuccessPage();

    // Makes sure a token for exactly these permissions is in force; the
    // answer comes through tokenResult, at once from a stored token or once
    // the sign-in window reaches the login-success page.
    void getAccessTokenForPermissions(const std::vector<std::string>& permissions, bool cached);
    // The address of the Graph sign-in page for a scope.
    std::string authorizationURL(const std::optional<std::string>& scope) const;

    void setAccessToken(const std::optional<std::string>& token, double expires, const std::string& permissions);
    void setAccessToken(const std::optional<std::string>& token, double expires, const std::string& permissions,
        const std::optional<std::string>& error);
    void notifyDelegateForToken(const FacebookToken* token, const std::optional<std::string>& error);
    std::optional<std::string> accessToken() const;
    const FacebookToken* token() const { return m_authToken.get(); }
    void clearToken();
    void invalidateCachedToken();

    // A Graph GET (or POST) of the path, on a thread of its own; the answer
    // comes through requestResult. Nothing happens while no token is in force.
    void sendRequest(const std::string& path);
    void sendRequest(const std::string& path, const std::optional<std::map<std::string, std::string>>& params, bool usePostRequest);

    void showWindow();
    void closeFBWindow() { }
    int getSignState() const { return m_signstate; }
    void setSignState(int state) { m_signstate = state; }

    void webViewWillShowUI();
    void didDismissUI();

    FacebookWebViewController* webViewController() const { return m_webViewController.get(); }
    // The window the sign-in window stands over.
    void setWindowOwner(QWidget* owner) { m_windowOwner = owner; }
    const std::optional<std::string>& appID() const { return m_appID; }

private:
    struct Inbox;

    std::optional<std::string> m_appID;
    FacebookClientDelegate* m_delegate = nullptr;
    std::unique_ptr<FacebookWebViewController> m_webViewController;
    std::unique_ptr<FacebookToken> m_authToken;
    int m_signstate = SignedOut;
    QWidget* m_windowOwner = nullptr;
    // Where the Graph threads deliver; it outlives this client when a call
    // is still under way, and then delivers nothing.
    std::shared_ptr<Inbox> m_inbox;
};

}
