#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace montrelle {

enum class CookieSameSite { Unspecified,
    None,
    Lax,
    Strict };

// The parts of a URL that cookies care about. The caller gives the scheme
// and host in lower case, the host without IPv6 brackets, and the path as
// the URL has it (empty for none).
struct CookieURL {
    std::string scheme;
    std::string host;
    std::string path;

    bool isSecure() const { return scheme == "https" || scheme == "wss"; }
};

// One cookie as RFC 6265 stores it. The domain never has a leading dot; a
// host-only cookie goes back to that very host, a domain cookie to every
// host inside the domain too.
struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::optional<double> expires; // seconds since 1970 UTC; none: ends with the session
    bool secure = false;
    bool httpOnly = false;
    bool hostOnly = true;
    CookieSameSite sameSite = CookieSameSite::Unspecified;
    double creationTime = 0;

    bool isSessionOnly() const { return !expires; }
    bool isExpired(double now) const { return expires && *expires <= now; }
    // Whether a request to the URL carries this cookie (expiry aside).
    bool matches(const CookieURL& url) const;
    // Whether a response from the URL may set this cookie: its domain, and
    // the secure flag and name prefixes, which only secure URLs may set.
    bool canBeSetBy(const CookieURL& url) const;

    // The cookie a Set-Cookie value sets for a response from the URL, with
    // its domain and path settled; none when the value is malformed or the
    // URL may not set it (a foreign domain, a public suffix, a secure or
    // prefixed cookie from a plain URL).
    static std::optional<Cookie> parseSetCookie(std::string_view header, const CookieURL& url);
    static std::vector<Cookie> cookiesFromSetCookieHeaders(const std::vector<std::string>& headers, const CookieURL& url);

    static bool domainMatches(std::string_view host, std::string_view domain);
    static bool pathMatches(std::string_view requestPath, std::string_view cookiePath);
    static std::string defaultPath(std::string_view requestPath);
    // Seconds since 1970 of a cookie's Expires value, read as leniently as
    // RFC 6265 says browsers read it.
    static std::optional<double> parseCookieDate(std::string_view text);
    // Whether registrable names end in it (com, co.uk, github.io): no cookie
    // may be set for a whole such domain.
    static bool isPublicSuffix(std::string_view domain);
};

}
