#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

namespace montrelle {

// An absolute URL split into its parts (generic syntax). Parts keep the
// spelling they were written with; percent-escapes stay encoded in path,
// query and fragment, so a parsed URL prints back as it came in.
class Url {
public:
    Url() = default;

    // Needs a scheme. Refuses spaces, control characters, a bad port, a
    // malformed IPv6 literal and stray characters in the authority.
    static ErrorOr<Url> parse(std::string_view text);
    // Resolves a reference (absolute, network-path, absolute-path or
    // relative) against this URL, removing dot segments.
    ErrorOr<Url> resolve(std::string_view reference) const;

    const std::string& scheme() const { return m_scheme; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    bool hasUserInfo() const { return m_hasUserInfo; }
    // Without the brackets of an IPv6 literal.
    const std::string& host() const { return m_host; }
    bool hasAuthority() const { return m_hasAuthority; }
    bool isIPv6Literal() const { return m_ipv6; }
    std::optional<int> port() const { return m_port; }
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // 80 for http, 443 for https, 21 for ftp, 1080 for socks; 0 if unknown.
    static int defaultPort(std::string_view scheme);
    // The port given, else the scheme's default.
    int effectivePort() const;
    // http or https, in any case.
    bool isHttp() const;
    // Same scheme, host (both without regard to case) and effective port:
    // the origin that credentials and cookies are given for.
    bool isSameOrigin(const Url& other) const;
    // Host for a Host header or an authority: brackets around IPv6, and the
    // port only when one was written and differs from the scheme's default.
    std::string hostHeader() const;
    // "host:port" as a CONNECT target.
    std::string authorityWithPort() const;
    // Path (at least "/") and query, as sent in a request line.
    std::string requestTarget() const;
    std::string toString() const;
    // Without user information and fragment: what goes in a request line
    // sent to a proxy.
    std::string absoluteFormTarget() const;

    bool operator==(const Url& other) const { return toString() == other.toString(); }

    // Encodes every byte outside the unreserved set and `keep`.
    static std::string percentEncode(std::string_view text, std::string_view keep = "");
    // Decodes %XX escapes; a malformed escape is kept as written.
    static std::string percentDecode(std::string_view text);

private:
    std::string m_scheme;
    std::string m_user;
    std::string m_password;
    bool m_hasUserInfo = false;
    bool m_hasAuthority = false;
    std::string m_host;
    bool m_ipv6 = false;
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

}
