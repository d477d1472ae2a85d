/*
 * Keeps the one engine the application registers for every caller; shared() returns null until
 * setShared() gives it one.
 */
#include "platform/qt/WebPageView.h"

namespace montrelle {

namespace {
std::shared_ptr<WebPageEngine>& sharedEngine()
{
    static std::shared_ptr<WebPageEngine> s_engine;
    return s_engine;
}
}

WebPageEngine* WebPageEngine::shared()
{
    return sharedEngine().get();
}

void WebPageEngine::setShared(std::shared_ptr<WebPageEngine> engine)
{
    // Passing null unregisters the engine; the old one lives on only while another shared_ptr
    // still holds it.
    sharedEngine() = std::move(engine);
}

}
