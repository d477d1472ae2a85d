#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/Url.h"

namespace montrelle {

// One cookie as a server set it.
struct HttpCookie {
    std::string name;
    std::string value;
    std::string domain; // without a leading dot
    bool hostOnly = true;
    std::string path = "/";
    std::optional<double> expires; // seconds since 1970; none for a session cookie
    bool secure = false;
    bool httpOnly = false;

    // One Set-Cookie value, read against the URL that answered; none when it
    // is malformed or names a domain the URL may not set.
    static std::optional<HttpCookie> parse(std::string_view setCookie, const Url& url);
    bool matches(const Url& url) const;
    bool isExpired(double now) const { return expires && *expires <= now; }
};

// The process-wide cookie store requests take cookies from and put them in.
class HttpCookieStorage {
public:
    static HttpCookieStorage& shared();

    std::vector<HttpCookie> cookiesForURL(const Url& url);
    // Replaces a cookie of the same domain, path and name; an expired one
    // deletes it.
    void setCookies(const std::vector<HttpCookie>& cookies);
    void deleteCookie(const HttpCookie& cookie);
    std::vector<HttpCookie> cookies();
    void clear();

    // The cookies of the Set-Cookie fields, in order.
    static std::vector<HttpCookie> cookiesWithResponseHeaderValues(const std::vector<std::string>& values, const Url& url);

private:
    std::mutex m_lock;
    std::vector<HttpCookie> m_cookies;
};

}
