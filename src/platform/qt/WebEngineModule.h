#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/qt/WebPageView.h"

namespace montrelle {

// The engine that shows web pages (Chromium, through Qt WebEngine) is a
// library of its own, loaded the first time a page is wanted: it, Qt Quick
// and QML weigh more at start-up than all the rest of the application, and
// most runs never show a page.
//
// The library exports one function with C linkage, kFactorySymbol, of type
// Factory: given the interface version it was built against and the folder
// its pages keep their cookies and cache in (empty: keep nothing), it makes
// the engine, or returns null when the version is not its own (a library
// left from another build, whose classes may not match ours).
class WebEngineModule : public WebPageEngine {
public:
    static constexpr const char* kFactorySymbol = "montrelle_make_web_page_engine";
    static constexpr int kInterfaceVersion = 1;
    using Factory = WebPageEngine* (*)(int interfaceVersion, const char* storageFolder);

    // The file name of the library, and the places it is looked for in
    // order: beside the installed program's libraries (lib/montrelle next
    // to bin), then beside the program itself (the build tree).
    static const char* fileName();
    static std::vector<std::string> candidatePaths(const std::string& programFolder);

    // What the engine needs before the application object exists, and so
    // before its library is loaded: Chromium's switches for a process that
    // may run as root (no sandbox then) and should not talk to anyone on
    // its own.
    static void prepareApplication();

    // The library is found from the running program's folder, or is `path`.
    WebEngineModule();
    explicit WebEngineModule(std::string path);
    ~WebEngineModule() override;

    ErrorOr<std::unique_ptr<WebPageView>> makeView(QWidget* parent) override;
    void deleteAllCookies() override;

    // Whether this has made its engine (loading the library if need be).
    bool isLoaded() const { return m_engine != nullptr; }

private:
    ErrorOr<WebPageEngine*> engine();

    std::string m_path;
    std::unique_ptr<WebPageEngine> m_engine;
    // A library that failed once is not tried again at every page: the
    // user sees the same reason.
    std::shared_ptr<const Error> m_failure;
};

}
