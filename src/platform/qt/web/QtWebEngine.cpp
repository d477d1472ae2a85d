/*
 * Qt WebEngine implementation of the page engine, exported from a loadable library. The factory
 * checks the interface version and makes a QtWebEngine, which creates one profile on first need
 * and hands it to each view it makes. Each QtWebPageView wraps a QWebEngineView and passes its
 * page's URL changes and finished loads to the didCommitLoad and didFinishLoad callbacks.
 */
#include "platform/qt/web/QtWebEngine.h"

#include <type_traits>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/qt/WebEngineModule.h"

namespace montrelle {

namespace {

// The wrapped view may be deleted by its Qt parent before this object; the QPointer then reads
// null, which each method checks.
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
            // The lambdas capture this, so they are cut off the page before the view and its page
            // are deleted.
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

// Unmangled and exported, so the library can be searched for this name.
extern "C" __attribute__((visibility("default"))) montrelle::WebPageEngine* montrelle_make_web_page_engine(
    int interfaceVersion, const char* storageFolder)
{
    // The build fails if this signature drifts from WebEngineModule's Factory type.
    static_assert(std::is_same_v<decltype(&montrelle_make_web_page_engine), montrelle::WebEngineModule::Factory>);
    if (interfaceVersion != montrelle::WebEngineModule::kInterfaceVersion)
        return nullptr;
    // A null folder becomes empty, which profile() takes as memory-only storage.
    return new montrelle::QtWebEngine(storageFolder ? storageFolder : "");
}

namespace montrelle {

QtWebEngine::QtWebEngine(std::string storageFolder)
    : m_storageFolder(std::move(storageFolder))
{
}

QtWebEngine::~QtWebEngine() = default;

QWebEngineProfile& QtWebEngine::profile()
{
    // Chromium starts with the first profile: only when a page is wanted,
    // not with every run of the application.
    if (!m_profile) {
        // The default constructor gives an off-the-record profile; a named one keeps its data
        // under the folder, with the cache beside it, so "/d" gives "/d/Cache".
        if (m_storageFolder.empty()) {
            m_profile = std::make_unique<QWebEngineProfile>();
        } else {
            m_profile = std::make_unique<QWebEngineProfile>(QStringLiteral("montrelle"));
            m_profile->setPersistentStoragePath(QString::fromStdString(m_storageFolder));
            m_profile->setCachePath(QString::fromStdString(m_storageFolder + "/Cache"));
        }
    }
    return *m_profile;
}

ErrorOr<std::unique_ptr<WebPageView>> QtWebEngine::makeView(QWidget* parent)
{
    return std::unique_ptr<WebPageView>(std::make_unique<QtWebPageView>(profile(), parent));
}

void QtWebEngine::deleteAllCookies()
{
    // The profile is shared, so cookies go for every view; called before any view exists, it
    // creates the profile first.
    profile().cookieStore()->deleteAllCookies();
}

}
