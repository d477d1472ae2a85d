#pragma once

#include <memory>
#include <string>

#include "platform/qt/WebPageView.h"

class QWebEngineProfile;

namespace montrelle {

// The page views on Qt WebEngine (Chromium), in the library the program
// loads when it first shows a page (platform/qt/WebEngineModule.h). Its
// pages share one profile whose cookies and cache live in `storageFolder`,
// so that a site remembers a sign-in from one run to the next until the
// user logs out; with no folder they are kept in memory only.
class QtWebEngine : public WebPageEngine {
public:
    explicit QtWebEngine(std::string storageFolder);
    ~QtWebEngine() override;

    ErrorOr<std::unique_ptr<WebPageView>> makeView(QWidget* parent) override;
    void deleteAllCookies() override;

private:
    QWebEngineProfile& profile();

    std::string m_storageFolder;
    std::unique_ptr<QWebEngineProfile> m_profile;
};

}
