#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace montrelle {

class FacebookClient;
class WebPageView;

// The sign-in window: the site's Graph sign-in page in a web view, watched
// for the redirect to the login-success page, whose address carries the
// access token (or the site's reason for refusing one).
class FacebookWebViewController {
public:
    // The window stands over `owner` (the sheet that asked for the
    // sign-in), whose modality would otherwise keep the user out of it.
    explicit FacebookWebViewController(QWidget* owner = nullptr);
    ~FacebookWebViewController();
    FacebookWebViewController(const FacebookWebViewController&) = delete;
    FacebookWebViewController& operator=(const FacebookWebViewController&) = delete;

    QWidget* window() const { return m_window; }
    WebPageView* webView() const { return m_webView.get(); }
    QPushButton* cancelButton() const { return m_cancelButton; }
    FacebookClient* parent() const { return m_parent; }
    void setParent(FacebookClient* parent) { m_parent = parent; }
    const std::string& permissions() const { return m_permissions; }
    void setPermissions(std::string permissions) { m_permissions = std::move(permissions); }

    void loadURL(const std::string& url);
    void showWindow();
    // Puts the window away; the sign-in state stays as it was.
    void cancel();
    void showUI();

    // The value after `key` ("access_token=" and the like) in the address,
    // found without regard to case where a parameter begins (after "?", "#"
    // or "&"), up to the next "&" (or the fragment's "#"), undecoded.
    static std::optional<std::string> extractParameter(const std::string& key, const std::string& url);
    // Whether the address is the login-success page (with any query or
    // fragment), whichever scheme either is written with.
    static bool isLoginSuccessAddress(const std::string& url, const std::string& loginSuccessPage);
    // Where the sign-in window of that size goes: below the sheet, else
    // above it, so that the sheet's Cancel stays in sight; always wholly
    // on the screen's free area, so that its own Cancel does too.
    static QPoint placeBeside(const QRect& sheet, const QSize& window, const QRect& screen);

    // The web view's notices, public so that a stand-in web view can drive
    // the controller as the real one does.
    void webViewDidCommitLoad();
    void webViewDidFinishLoad();

private:
    FacebookClient* m_parent = nullptr;
    QWidget* m_owner = nullptr;
    std::string m_permissions;
    // Owned; it goes with its owner too, when that goes first.
    QPointer<QWidget> m_window;
    std::unique_ptr<WebPageView> m_webView;
    QPushButton* m_cancelButton = nullptr;
};

}
