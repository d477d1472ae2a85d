/*
 * Keeps two pieces of process-wide state in function-local statics: the single receiver for
 * addresses of the application's scheme, and the reason such addresses cannot arrive. isOwnURL
 * matches the scheme and its colon without regard to case, and deliver hands an address to the
 * receiver or else logs it.
 */
#include "platform/gui/IncomingURL.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Log.h"

namespace montrelle::IncomingURL {

namespace {
std::function<void(const std::string&)>& handler()
{
    static std::function<void(const std::string&)> s_handler;
    return s_handler;
}

std::string& unavailable()
{
    static std::string s_reason;
    return s_reason;
}
}

bool isOwnURL(const std::string& text)
{
    std::string prefix = std::string(kScheme) + ":";
    if (text.size() < prefix.size())
        return false;
    // Only the prefix is compared, so "MONTRELLE:x" matches while "montrellex" does not.
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

void setHandler(std::function<void(const std::string&)> receiver)
{
    handler() = std::move(receiver);
}

void deliver(const std::string& url)
{
    if (!handler()) {
        logInfo("nothing is waiting for the address " + url);
        return;
    }
    // A copy: the receiver may replace itself while it runs.
    auto receiver = handler();
    receiver(url);
}

void setUnavailable(std::string reason)
{
    unavailable() = std::move(reason);
}

const std::string& unavailableReason()
{
    return unavailable();
}

}
