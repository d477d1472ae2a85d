#include "sharing/FacebookWebViewController.h"

#include <algorithm>
#include <cstdlib>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/core/AsciiText.h"
#include "platform/qt/WebPageView.h"
#include "sharing/FacebookClient.h"

namespace montrelle {

namespace {

// Without its scheme ("http://" or "https://"), lower-cased.
std::string withoutScheme(const std::string& url)
{
    std::string lower = asciiLowercase(url);
    if (lower.rfind("https://", 0) == 0)
        return lower.substr(8);
    if (lower.rfind("http://", 0) == 0)
        return lower.substr(7);
    return lower;
}

}

FacebookWebViewController::FacebookWebViewController(QWidget* owner)
    : m_owner(owner)
{
    auto* window = new QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint);
    m_window = window;
    window->setWindowTitle(QStringLiteral("Facebook"));
    window->setObjectName(QStringLiteral("facebookBrowser"));
    window->resize(640, 480);
    auto* layout = new QVBoxLayout(window);
    std::string unavailable = "No web page engine is installed.";
    if (auto* engine = WebPageEngine::shared()) {
        auto view = engine->makeView(window);
        if (view.isError())
            unavailable = view.error().message;
        else
            m_webView = view.releaseValue();
    }
    if (m_webView) {
        m_webView->didCommitLoad = [this] { webViewDidCommitLoad(); };
        m_webView->didFinishLoad = [this] { webViewDidFinishLoad(); };
        layout->addWidget(m_webView->widget(), 1);
    } else {
        auto* reason = new QLabel(QString::fromStdString("The sign-in page cannot be shown. " + unavailable), window);
        reason->setObjectName(QStringLiteral("facebookBrowserUnavailable"));
        reason->setWordWrap(true);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(reason, 1);
    }
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), window);
    m_cancelButton->setObjectName(QStringLiteral("facebookBrowserCancel"));
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    QObject::connect(m_cancelButton, &QPushButton::clicked, window, [this] { cancel(); });
}

FacebookWebViewController::~FacebookWebViewController()
{
    // The page's last notices must not reach a controller on its way out.
    if (m_webView) {
        m_webView->didCommitLoad = nullptr;
        m_webView->didFinishLoad = nullptr;
    }
    m_webView.reset();
    delete m_window.data();
}

void FacebookWebViewController::loadURL(const std::string& url)
{
    if (m_webView)
        m_webView->loadURL(url);
}

void FacebookWebViewController::showWindow()
{
    QWidget* window = m_window;
    if (!window)
        return;
    // The owner is there while its child window is.
    if (m_owner) {
        QRect sheet = m_owner->frameGeometry();
        QScreen* screen = QGuiApplication::screenAt(sheet.center());
        if (!screen)
            screen = m_owner->screen();
        if (screen) {
            // The frame's size counts once the window has been shown.
            QSize size = window->frameGeometry().size().expandedTo(window->size());
            QPoint at = placeBeside(sheet, size, screen->availableGeometry());
            window->move(at);
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void FacebookWebViewController::cancel()
{
    if (QWidget* window = m_window)
        window->hide();
}

void FacebookWebViewController::showUI()
{
    if (m_parent)
        m_parent->webViewWillShowUI();
}

std::optional<std::string> FacebookWebViewController::extractParameter(const std::string& key, const std::string& url)
{
    if (key.empty())
        return std::nullopt;
    std::string lowerURL = asciiLowercase(url);
    std::string lowerKey = asciiLowercase(key);
    size_t fragment = url.find('#');
    for (size_t at = lowerURL.find(lowerKey); at != std::string::npos; at = lowerURL.find(lowerKey, at + 1)) {
        // "xaccess_token=" holds "access_token=" but is another parameter.
        char before = at == 0 ? '\0' : url[at - 1];
        if (before != '?' && before != '#' && before != '&')
            continue;
        size_t start = at + key.size();
        size_t end = url.find('&', start);
        // A value in the query ends where the fragment begins.
        if (fragment != std::string::npos && start <= fragment && fragment < end)
            end = fragment;
        return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return std::nullopt;
}

bool FacebookWebViewController::isLoginSuccessAddress(const std::string& url, const std::string& loginSuccessPage)
{
    std::string address = withoutScheme(url);
    std::string page = withoutScheme(loginSuccessPage);
    if (address.size() < page.size() || address.compare(0, page.size(), page) != 0)
        return false;
    // "login_success.html.example.com" is not the page.
    return address.size() == page.size() || address[page.size()] == '?' || address[page.size()] == '#';
}

void FacebookWebViewController::webViewDidCommitLoad()
{
    showUI();
}

void FacebookWebViewController::webViewDidFinishLoad()
{
    if (!m_webView)
        return;
    std::string url = m_webView->mainFrameURL();
    if (m_parent && isLoginSuccessAddress(url, FacebookClient::loginSuccessPage())) {
        auto token = extractParameter("access_token=", url);
        auto expires = extractParameter("expires_in=", url);
        auto error = extractParameter("error_description=", url);
        // Reaching the page is not being signed in: a refusal comes here too,
        // without a token.
        m_parent->setSignState(token ? FacebookClient::SignedIn : FacebookClient::SignedOut);
        cancel();
        // Read as the site's number in single precision; none or no number
        // is 0, a token that does not lapse.
        float seconds = expires ? std::strtof(expires->c_str(), nullptr) : 0.0f;
        // The parent may forget this controller in its answer.
        FacebookClient* parent = m_parent;
        std::string permissions = m_permissions;
        parent->setAccessToken(token, static_cast<double>(seconds), permissions, error);
        return;
    }
    showUI();
}

QPoint FacebookWebViewController::placeBeside(const QRect& sheet, const QSize& window, const QRect& screen)
{
    constexpr int gap = 8;
    int x = sheet.center().x() - window.width() / 2;
    int y = sheet.bottom() + 1 + gap;
    if (y + window.height() > screen.bottom() + 1 && sheet.top() - gap - window.height() >= screen.top())
        y = sheet.top() - gap - window.height();
    // Neither side has room: it covers the sheet rather than leave the
    // screen. A window larger than the screen keeps its top left corner in
    // sight, where its title bar is.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - window.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - window.height()));
    return { x, y };
}

}
