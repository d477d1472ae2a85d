#include "platform/qt/WebEngineModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QString>
#include <QSurfaceFormat>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#if defined(__SANITIZE_ADDRESS__)
// Chromium, inside the engine's library, frees some objects through a base
// whose size differs from the one it allocated; AddressSanitizer, which
// sees every new and delete of the process, takes that for a fault of ours.
// Only that one check is left out of programs that may load the engine; the
// environment's ASAN_OPTIONS still apply over it. These must be in the
// program itself: the sanitizer reads them before any library is loaded.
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

// Qt's own, exported by QtGui for Qt WebEngine and its like but absent from
// its public headers.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace montrelle {

namespace {

// Chromium draws its pages through a GL context that shares with the
// application's. Qt makes that context at start-up when asked to
// (Qt::AA_ShareOpenGLContexts), which loads the GL drivers at every start
// for pages that most runs never show; it is made here instead, as Qt
// would make it, just before the engine's library is loaded.
void makeSharedOpenGLContext()
{
    if (qt_gl_global_share_context() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create())
        logWarning("No OpenGL context could be made: web pages will be drawn without the graphics processor");
    qt_gl_set_global_share_context(context);
}

constexpr int kLoadError = 1;

Error loadError(const std::string& message)
{
    return Error("WebEngineModule", kLoadError, "The web page engine could not be loaded: " + message);
}

std::string programFolder()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

}

const char* WebEngineModule::fileName()
{
    return MONTRELLE_WEBENGINE_FILE_NAME;
}

std::vector<std::string> WebEngineModule::candidatePaths(const std::string& folder)
{
    namespace fs = std::filesystem;
    if (folder.empty())
        return {};
    return {
        (fs::path(folder) / MONTRELLE_WEBENGINE_INSTALLED_FOLDER / fileName()).lexically_normal().string(),
        (fs::path(folder) / fileName()).string(),
    };
}

void WebEngineModule::prepareApplication()
{
    // Chromium will not start its sandbox as root; the sandbox cannot be had
    // there, so it goes rather than the sign-in window.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // The sign-in window loads one site; it needs none of the browser's own
    // traffic (updates, safe-browsing lists, metrics).
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
        "--disable-background-networking --disable-component-update --disable-domain-reliability --no-pings", 0);
}

WebEngineModule::WebEngineModule() = default;

WebEngineModule::WebEngineModule(std::string path)
    : m_path(std::move(path))
{
}

// The library itself stays: Chromium's threads outlive any one engine.
WebEngineModule::~WebEngineModule() = default;

ErrorOr<WebPageEngine*> WebEngineModule::engine()
{
    if (m_engine)
        return m_engine.get();
    if (m_failure)
        return *m_failure;
    auto fail = [this](const std::string& message) {
        m_failure = std::make_shared<const Error>(loadError(message));
        logError(m_failure->message);
        return *m_failure;
    };

    std::string path = m_path;
    if (path.empty()) {
        std::string folder = programFolder();
        std::vector<std::string> candidates = candidatePaths(folder);
        std::error_code ignored;
        for (const auto& candidate : candidates) {
            if (std::filesystem::is_regular_file(candidate, ignored)) {
                path = candidate;
                break;
            }
        }
        if (path.empty()) {
            std::string looked;
            for (const auto& candidate : candidates)
                looked += (looked.empty() ? "" : " or ") + candidate;
            return fail(std::string(fileName()) + " is not installed" + (looked.empty() ? "" : " (looked for " + looked + ")"));
        }
    }
    makeSharedOpenGLContext();
    // The engine describes its graphics set-up whenever it starts;
    // QT_LOGGING_RULES still brings that back. Set here rather than with the
    // application: the rules are parsed as they are set, at every start.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Never unloaded (RTLD_NODELETE): the engine's threads run on after it.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        const char* reason = dlerror();
        return fail(reason ? reason : path);
    }
    auto factory = reinterpret_cast<Factory>(dlsym(library, kFactorySymbol));
    if (!factory)
        return fail(path + " is not the web page engine (it has no " + kFactorySymbol + ")");

    // The pages' cookies hold the sign-in: their folder is the user's
    // alone. Where it cannot be (no home folder), nothing is kept.
    std::string folder = Paths::applicationSupport() + "/WebPages";
    if (auto made = FileSystem::makePrivateFolder(folder); made.isError()) {
        logWarning("The web pages' cookies will not be kept: " + made.error().message);
        folder.clear();
    }
    m_engine.reset(factory(kInterfaceVersion, folder.c_str()));
    if (!m_engine)
        return fail(path + " belongs to another version of the program");
    return m_engine.get();
}

ErrorOr<std::unique_ptr<WebPageView>> WebEngineModule::makeView(QWidget* parent)
{
    WebPageEngine* pages = MONTRELLE_TRY(engine());
    return pages->makeView(parent);
}

void WebEngineModule::deleteAllCookies()
{
    // Forgetting a sign-in is worth starting the engine for: the cookies of
    // an earlier run are on disk until it does.
    auto pages = engine();
    if (pages.isError()) {
        logWarning("The web pages' cookies were not deleted: " + pages.error().message);
        return;
    }
    (*pages)->deleteAllCookies();
}

}
