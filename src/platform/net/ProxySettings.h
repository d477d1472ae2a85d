#pragma once

#include <string>

namespace montrelle {

// The proxy a stream connects through. Http and Https are both HTTP
// proxies: requests for http URLs go to them in absolute form, https URLs
// through a CONNECT tunnel. The SOCKS types let the proxy resolve the name.
struct ProxySettings {
    enum class Type { None,
        Http,
        Https,
        Socks5,
        Socks4a };
    Type type = Type::None;
    std::string host;
    int port = 0;

    bool isSet() const { return type != Type::None && !host.empty() && port > 0; }
    std::string fingerprint() const;
};

}
