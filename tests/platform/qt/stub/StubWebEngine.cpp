// A stand-in for the web page engine's library: the same entry point, and
// a record of what the loader handed it, read back by the tests through
// the functions below.

#include <string>

#include "platform/qt/WebEngineModule.h"

namespace {

std::string s_storageFolder;
int s_enginesMade = 0;
int s_cookieDeletions = 0;

class StubView : public montrelle::WebPageView {
public:
    QWidget* widget() override { return nullptr; }
    void loadURL(const std::string& url) override { m_url = url; }
    std::string mainFrameURL() const override { return m_url; }

private:
    std::string m_url;
};

class StubEngine : public montrelle::WebPageEngine {
public:
    montrelle::ErrorOr<std::unique_ptr<montrelle::WebPageView>> makeView(QWidget*) override
    {
        return std::unique_ptr<montrelle::WebPageView>(std::make_unique<StubView>());
    }
    void deleteAllCookies() override { ++s_cookieDeletions; }
};

}

extern "C" montrelle::WebPageEngine* montrelle_make_web_page_engine(int interfaceVersion, const char* storageFolder)
{
    if (interfaceVersion != montrelle::WebEngineModule::kInterfaceVersion)
        return nullptr;
    ++s_enginesMade;
    s_storageFolder = storageFolder;
    return new StubEngine;
}

extern "C" const char* montrelle_stub_storage_folder() { return s_storageFolder.c_str(); }
extern "C" int montrelle_stub_engines_made() { return s_enginesMade; }
extern "C" int montrelle_stub_cookie_deletions() { return s_cookieDeletions; }
