#include "platform/qt/web/QtWebEngine.h"

#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace montrelle {

namespace {

class QtWebPageView : public WebPageView {
public:
    QtWebPageView(QWebEngineProfile& profile, QWidget* parent)
        : m_view(new QWebEngineView(parent))
    {
        // The page belongs to the view, and goes with it; the view goes with
        // its parent or with this, whichever comes first.
        m_view->setPage(new QWebEnginePage(&profile, m_view));
        QObject::connect(m_view->page(), &QWebEnginePage::urlChanged, m_view, [this](const QUrl&) {
            if (didCommitLoad)
                didCommitLoad();
        });
        QObject::connect(m_view->page(), &QWebEnginePage::loadFinished, m_view, [this](bool) {
            if (didFinishLoad)
                didFinishLoad();
        });
    }

    ~QtWebPageView() override
    {
        if (m_view) {
            QObject::disconnect(m_view->page(), nullptr, m_view, nullptr);
            delete m_view.data();
        }
    }

    QWidget* widget() override { return m_view; }

    void loadURL(const std::string& url) override
    {
        if (m_view)
            m_view->setUrl(QUrl(QString::fromStdString(url)));
    }

    std::string mainFrameURL() const override
    {
        return m_view ? m_view->page()->url().toString(QUrl::FullyEncoded).toStdString() : std::string();
    }

private:
    QPointer<QWebEngineView> m_view;
};

}

}

#if defined(__SANITIZE_ADDRESS__)
// Chromium, inside the engine's library, frees some objects through a base
// whose size differs from the one it allocated; AddressSanitizer, which
// sees every new and delete of the process, takes that for a fault of ours.
// Only that one check is left out of programs that carry the engine; the
// environment's ASAN_OPTIONS still apply over it.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// What Chromium keeps for the life of the process (its threads' state, the
// device monitor) is not freed at exit; the leak check passes over the
// engine's library and the one it watches devices with.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore\nleak:libudev\n";
}
#endif

namespace montrelle {

void QtWebEngine::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine describes its graphics set-up at every start; QT_LOGGING_RULES
    // still brings that back.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Chromium will not start its sandbox as root; the sandbox cannot be had
    // there, so it goes rather than the sign-in window.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // The sign-in window loads one site; it needs none of the browser's own
    // traffic (updates, safe-browsing lists, metrics).
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
        "--disable-background-networking --disable-component-update --disable-domain-reliability --no-pings", 0);
}

QtWebEngine::QtWebEngine() = default;

QtWebEngine::~QtWebEngine() = default;

QWebEngineProfile& QtWebEngine::profile()
{
    // Chromium starts with the first profile: only when a page is wanted,
    // not with every run of the application.
    if (!m_profile) {
        // The pages' cookies hold the sign-in: their folder is the user's
        // alone. Where it cannot be (no home folder), nothing is kept.
        std::string support = Paths::applicationSupport();
        std::string folder = support + "/WebPages";
        if (auto made = FileSystem::makePrivateFolder(folder); made.isError()) {
            logWarning("The web pages' cookies will not be kept: " + made.error().message);
            m_profile = std::make_unique<QWebEngineProfile>();
        } else {
            m_profile = std::make_unique<QWebEngineProfile>(QStringLiteral("montrelle"));
            m_profile->setPersistentStoragePath(QString::fromStdString(folder));
            m_profile->setCachePath(QString::fromStdString(folder + "/Cache"));
        }
    }
    return *m_profile;
}

std::unique_ptr<WebPageView> QtWebEngine::makeView(QWidget* parent)
{
    return std::make_unique<QtWebPageView>(profile(), parent);
}

void QtWebEngine::deleteAllCookies()
{
    profile().cookieStore()->deleteAllCookies();
}

}
