/*
 * Small helpers for authentication tests: they turn hex text into bytes, build a challenge
 * response with its header fields, and describe proxy settings as short text that tests can
 * compare.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/HttpResponse.h"
#include "platform/net/ProxySettings.h"

namespace montrelle::test {

// Bytes from hexadecimal text; spaces and line breaks are ignored.
inline std::vector<uint8_t> hexBytes(const std::string& text)
{
    std::vector<uint8_t> out;
    // high holds the first digit of a pair, or -1 when none is pending. For example, "0a 1F" gives
    // 0x0a, 0x1f, and a trailing odd digit is dropped.
    int high = -1;
    for (char c : text) {
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                                          ? c - 'A' + 10
                                                                              : -1;
        // Any character that is not a hex digit is skipped, not only spaces and line breaks.
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(uint8_t(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

// A challenge response: one header field per entry of `challenges`.
inline HttpResponse challengeResponse(int status, const std::vector<std::string>& challenges)
{
    HttpResponse response;
    response.statusCode = status;
    // A status of 407 uses the proxy header; every other status uses WWW-Authenticate.
    const char* name = status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
    for (const auto& challenge : challenges)
        (void)response.headers.add(name, challenge);
    return response;
}

// "direct", or the proxy's type, host and port ("socks5 s:1080").
inline std::string describe(const ProxySettings& proxy)
{
    std::string type;
    switch (proxy.type) {
    case ProxySettings::Type::None:
        return "direct";
    case ProxySettings::Type::Http:
        type = "http";
        break;
    case ProxySettings::Type::Https:
        type = "https";
        break;
    case ProxySettings::Type::Socks5:
        type = "socks5";
        break;
    case ProxySettings::Type::Socks4a:
        type = "socks4a";
        break;
    }
    return type + " " + proxy.host + ":" + std::to_string(proxy.port);
}

inline std::string describe(const std::vector<ProxySettings>& proxies)
{
    std::string out;
    for (const auto& proxy : proxies)
        out += (out.empty() ? "" : "; ") + describe(proxy);
    return out;
}

}
