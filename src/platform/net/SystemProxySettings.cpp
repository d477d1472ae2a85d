/*
 * Reads the proxy variables once into a table through a lookup function, then answers for each
 * URL. Loopback hosts and no_proxy matches go direct; otherwise the scheme's variable or all_proxy
 * is parsed into a single proxy. no_proxy entries match names on label boundaries and addresses by
 * prefix, with optional CIDR bits.
 */
#include "platform/net/SystemProxySettings.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

#include "platform/core/AsciiText.h"
#include "platform/net/HttpHeaders.h"

namespace montrelle {

namespace {

// Upper-cases ASCII only, which is enough for variable names.
std::string uppered(std::string text)
{
    for (char& c : text)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return text;
}

// Turns "[::1]" into "::1" so inet_pton can read an IPv6 literal.
std::string stripBrackets(std::string host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

struct Address {
    int family = 0;
    uint8_t bytes[16] {};
    // The family's full prefix length, used when an entry gives no bits.
    int bits() const { return family == AF_INET ? 32 : 128; }
};

std::optional<Address> parseAddress(const std::string& text)
{
    Address address;
    // IPv4 is tried first; text that is neither gives no address.
    if (inet_pton(AF_INET, text.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

bool samePrefix(const Address& a, const Address& b, int bits)
{
    if (a.family != b.family)
        return false;
    // Whole bytes are compared, then the leading bits of the next byte: for 20 bits, two bytes,
    // then the mask 0xF0 on the third.
    int whole = bits / 8;
    if (std::memcmp(a.bytes, b.bytes, size_t(whole)) != 0)
        return false;
    int rest = bits % 8;
    if (rest == 0)
        return true;
    uint8_t mask = uint8_t(0xff << (8 - rest));
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

bool matchesEntry(std::string entry, const std::string& host, const std::optional<Address>& hostAddress)
{
    // A lone "*" sends every host direct.
    if (entry == "*")
        return true;
    if (hostAddress) {
        int bits = hostAddress->bits();
        size_t slash = entry.find('/');
        if (slash != std::string::npos) {
            char* end = nullptr;
            std::string bitText = entry.substr(slash + 1);
            long value = std::strtol(bitText.c_str(), &end, 10);
            if (bitText.empty() || *end != '\0' || value < 0 || value > bits)
                return false;
            bits = int(value);
            entry.resize(slash);
        }
        // An entry of the other family fails in samePrefix.
        auto address = parseAddress(stripBrackets(entry));
        return address && samePrefix(*address, *hostAddress, bits);
    }
    // "*.example.com", ".example.com" and "example.com." all become "example.com".
    if (entry.starts_with("*."))
        entry.erase(0, 1);
    if (entry.starts_with("."))
        entry.erase(0, 1);
    while (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (entry.empty())
        return false;
    entry = asciiLowercase(entry);
    if (host == entry)
        return true;
    return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

}

SystemProxySettings SystemProxySettings::fromEnvironment()
{
    return SystemProxySettings([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    });
}

SystemProxySettings::SystemProxySettings(const Lookup& lookup)
{
    // Only these four names are ever read, so no other scheme's variable is found later.
    static const char* const kNames[] = { "http_proxy", "https_proxy", "all_proxy", "no_proxy" };
    for (const char* name : kNames) {
        std::string lower = name;
        // HTTP_PROXY is left out, as curl does: a CGI program gets the
        // client's "Proxy:" request header under that name.
        std::optional<std::string> value = lookup(lower);
        // An empty value counts as unset, so the upper-case name is tried next, except for
        // http_proxy.
        if ((!value || value->empty()) && lower != "http_proxy")
            value = lookup(uppered(lower));
        if (value && !value->empty())
            m_variables.emplace_back(lower, *value);
    }
    // Empty when no_proxy is unset, and an empty list matches nothing.
    m_noProxy = variable("no_proxy").value_or("");
}

std::optional<std::string> SystemProxySettings::variable(const std::string& lowerName) const
{
    for (const auto& [name, value] : m_variables) {
        if (name == lowerName)
            return value;
    }
    return std::nullopt;
}

bool SystemProxySettings::isLoopback(const std::string& rawHost)
{
    std::string host = asciiLowercase(stripBrackets(rawHost));
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    auto address = parseAddress(host);
    if (!address)
        return false;
    if (address->family == AF_INET)
        return address->bytes[0] == 127;
    static const uint8_t kLoopback6[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    return std::memcmp(address->bytes, kLoopback6, 16) == 0;
}

bool SystemProxySettings::matchesNoProxy(const std::string& list, const std::string& rawHost)
{
    std::string host = asciiLowercase(stripBrackets(rawHost));
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    auto hostAddress = parseAddress(host);
    size_t at = 0;
    while (at < list.size()) {
        // Entries are split at commas, spaces and tabs; runs of separators give empty entries,
        // which are skipped.
        size_t end = list.find_first_of(", \t", at);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(at, end - at);
        at = end + 1;
        if (!entry.empty() && matchesEntry(entry, host, hostAddress))
            return true;
    }
    return false;
}

std::optional<ProxySettings> SystemProxySettings::parseProxy(const std::string& rawText)
{
    std::string text(trimmedWhitespace(rawText));
    if (text.empty())
        return std::nullopt;
    // A bare "host:port" is read as an http proxy.
    if (text.find("://") == std::string::npos)
        text = "http://" + text;
    auto url = Url::parse(text);
    if (url.isError() || url->host().empty())
        return std::nullopt;
    std::string scheme = asciiLowercase(url->scheme());
    ProxySettings proxy;
    // Without a port in the text, https takes 443 and every other scheme 1080.
    int defaultPort = 1080;
    if (scheme == "http") {
        proxy.type = ProxySettings::Type::Http;
    } else if (scheme == "https") {
        proxy.type = ProxySettings::Type::Https;
        defaultPort = 443;
    } else if (scheme == "socks5" || scheme == "socks5h") {
        proxy.type = ProxySettings::Type::Socks5;
    } else if (scheme == "socks4" || scheme == "socks4a" || scheme == "socks") {
        // Our SOCKS4 client always lets the proxy resolve the name (4a).
        proxy.type = ProxySettings::Type::Socks4a;
    } else {
        return std::nullopt;
    }
    proxy.host = url->host();
    proxy.port = url->port().value_or(defaultPort);
    if (proxy.port <= 0)
        return std::nullopt;
    return proxy;
}

std::vector<ProxySettings> SystemProxySettings::proxiesForURL(const Url& url) const
{
    const std::vector<ProxySettings> direct { ProxySettings {} };
    if (url.host().empty() || isLoopback(url.host()) || matchesNoProxy(m_noProxy, url.host()))
        return direct;
    // The scheme's own variable is tried first: a wss URL looks up wss_proxy, which is never read,
    // and so falls to all_proxy.
    auto value = variable(asciiLowercase(url.scheme()) + "_proxy");
    if (!value)
        value = variable("all_proxy");
    if (!value)
        return direct;
    auto proxy = parseProxy(*value);
    // A value that does not parse sends the URL direct rather than falling back to all_proxy.
    if (!proxy)
        return direct;
    return { *proxy };
}

}
