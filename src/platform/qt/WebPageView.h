#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Error.h"

class QWidget;

namespace montrelle {

// A web page shown in a widget: loads an address and tells when a load has
// committed and when it has finished. Callers see only this; the engine
// behind it is registered by the application, so that programs which never
// show a page do not carry a browser engine.
class WebPageView {
public:
    virtual ~WebPageView() = default;

    virtual QWidget* widget() = 0;
    virtual void loadURL(const std::string& url) = 0;
    // The address of the page's main frame as it stands now.
    virtual std::string mainFrameURL() const = 0;

    std::function<void()> didCommitLoad;
    std::function<void()> didFinishLoad;
};

// Makes the page views and holds what they share (cookies, cache).
class WebPageEngine {
public:
    virtual ~WebPageEngine() = default;

    // An error when there is no engine to show pages with (its library
    // would not load), which the caller shows in place of the page.
    virtual ErrorOr<std::unique_ptr<WebPageView>> makeView(QWidget* parent) = 0;
    // Forgets every cookie the pages have stored, for all sites.
    virtual void deleteAllCookies() = 0;

    // None until the application registers one.
    static WebPageEngine* shared();
    static void setShared(std::shared_ptr<WebPageEngine> engine);
};

}
