#pragma once

#include <memory>

#include "platform/qt/WebPageView.h"

class QWebEngineProfile;

namespace montrelle {

// The page views on Qt WebEngine (Chromium). Its pages share one profile
// whose cookies and cache live in the application's data folder, so that a
// site remembers a sign-in from one run to the next until the user logs out.
class QtWebEngine : public WebPageEngine {
public:
    // What the engine needs before the application object exists: shared
    // graphics contexts, and Chromium's switches for a process that may run
    // as root (no sandbox then) and should not talk to anyone on its own.
    static void prepareApplication();

    QtWebEngine();
    ~QtWebEngine() override;

    std::unique_ptr<WebPageView> makeView(QWidget* parent) override;
    void deleteAllCookies() override;

private:
    QWebEngineProfile& profile();

    std::unique_ptr<QWebEngineProfile> m_profile;
};

}
