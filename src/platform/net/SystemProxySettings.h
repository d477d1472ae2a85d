#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ProxySettings.h"
#include "platform/net/Url.h"

namespace montrelle {

// The user's proxy settings, read from the environment as curl reads them:
// `<scheme>_proxy` (http_proxy, https_proxy…), then `all_proxy`, with
// `no_proxy` naming the hosts reached directly. Lower-case names win over
// upper-case ones. Loopback hosts are always reached directly: a proxy
// elsewhere cannot reach this machine's own services.
class SystemProxySettings {
public:
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    // A snapshot of the process environment.
    static SystemProxySettings fromEnvironment();
    // Reads the variables through `lookup` (tests give a table).
    explicit SystemProxySettings(const Lookup& lookup);

    // Proxies to try for `url`, in order of preference; one entry of type
    // None when the connection goes direct.
    std::vector<ProxySettings> proxiesForURL(const Url& url) const;

    // A proxy as written in a variable: "host:port" or "scheme://host:port".
    // None for text that names no usable proxy.
    static std::optional<ProxySettings> parseProxy(const std::string& text);
    // Whether a `no_proxy` list sends `host` directly.
    static bool matchesNoProxy(const std::string& list, const std::string& host);
    static bool isLoopback(const std::string& host);

private:
    std::vector<std::pair<std::string, std::string>> m_variables;
    std::string m_noProxy;
    std::optional<std::string> variable(const std::string& lowerName) const;
};

}
