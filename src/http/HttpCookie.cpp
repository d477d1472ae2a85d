/*
 * Parses Set-Cookie values into HttpCookie records and keeps them in one process-wide store
 * guarded by a mutex. parse reads the leading name=value pair, then the attributes, and last
 * settles the domain and default path against the URL that answered; matches applies the same
 * domain and path rules when a cookie is offered. The store keys cookies by domain, path and name,
 * drops expired ones when setting and skips them when reading.
 */
#include "http/HttpCookie.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "http/HttpDates.h"
#include "platform/Clock.h"
#include "platform/net/HttpHeaders.h"

namespace montrelle {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool domainMatches(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0
        && host[host.size() - domain.size() - 1] == '.';
}

// Cookie path "/docs" matches "/docs/a" (next character '/') but not "/docsx"; "/docs/" matches
// "/docs/x" through its own trailing slash.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (requestPath.rfind(cookiePath, 0) != 0)
        return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The request path up to its last slash: "/a/b/c" gives "/a/b", "/a" gives "/", and an empty or
// relative path gives "/".
std::string defaultPath(const Url& url)
{
    const auto& path = url.path();
    if (path.empty() || path[0] != '/')
        return "/";
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}

std::optional<HttpCookie> HttpCookie::parse(std::string_view setCookie, const Url& url)
{
    HttpCookie cookie;
    size_t start = 0;
    bool first = true;
    std::optional<double> maxAgeExpiry;
    bool pathGiven = false;
    // Using <= lets the part after a final ';' be read too; an empty part has no key and matches
    // no attribute.
    while (start <= setCookie.size()) {
        size_t end = setCookie.find(';', start);
        if (end == std::string_view::npos)
            end = setCookie.size();
        auto part = HttpHeaders::trimWhitespace(setCookie.substr(start, end - start));
        auto eq = part.find('=');
        auto key = HttpHeaders::trimWhitespace(part.substr(0, eq));
        auto value = eq == std::string_view::npos ? std::string_view() : HttpHeaders::trimWhitespace(part.substr(eq + 1));
        if (first) {
            // The first part needs an '=' and a non-empty name, so empty input is rejected; the
            // value may be empty.
            if (eq == std::string_view::npos || key.empty())
                return std::nullopt;
            cookie.name = std::string(key);
            cookie.value = std::string(value);
            first = false;
        } else {
            auto name = lower(key);
            if (name == "domain" && !value.empty()) {
                auto domain = lower(value);
                // ".example.com" is stored as "example.com"; the value is non-empty, so index 0
                // exists.
                if (domain[0] == '.')
                    domain.erase(0, 1);
                cookie.domain = domain;
                cookie.hostOnly = false;
            } else if (name == "path" && !value.empty() && value[0] == '/') {
                cookie.path = std::string(value);
                pathGiven = true;
            } else if (name == "max-age" && !value.empty()) {
                // Max-Age 60 read at now 1000 gives 1060; text strtod cannot read gives 0, so the
                // cookie expires at once.
                maxAgeExpiry = Clock::now() + std::strtod(std::string(value).c_str(), nullptr);
            } else if (name == "expires") {
                if (auto date = HttpDates::dateFromRFC1123String(std::string(value)))
                    cookie.expires = *date;
            } else if (name == "secure") {
                cookie.secure = true;
            } else if (name == "httponly") {
                cookie.httpOnly = true;
            }
        }
        start = end + 1;
    }
    // Max-Age takes precedence over Expires wherever either appears in the header.
    if (maxAgeExpiry)
        cookie.expires = maxAgeExpiry;
    auto host = lower(url.host());
    // Without a Domain attribute the cookie is bound to the exact host; with one, the host must
    // domain-match it or the cookie is rejected.
    if (cookie.hostOnly)
        cookie.domain = host;
    else if (!domainMatches(host, cookie.domain))
        return std::nullopt;
    if (!pathGiven)
        cookie.path = defaultPath(url);
    return cookie;
}

bool HttpCookie::matches(const Url& url) const
{
    auto host = lower(url.host());
    if (hostOnly ? host != domain : !domainMatches(host, domain))
        return false;
    if (secure && lower(url.scheme()) != "https")
        return false;
    // An empty URL path is taken as "/" so root cookies still match.
    auto path = url.path().empty() ? std::string("/") : url.path();
    return pathMatches(path, this->path);
}

HttpCookieStorage& HttpCookieStorage::shared()
{
    // A function-local static is built once, and thread-safely, on first call.
    static HttpCookieStorage storage;
    return storage;
}

std::vector<HttpCookie> HttpCookieStorage::cookiesForURL(const Url& url)
{
    std::lock_guard lock(m_lock);
    double now = Clock::now();
    std::vector<HttpCookie> found;
    for (const auto& cookie : m_cookies) {
        // Expired cookies stay stored but are not returned.
        if (!cookie.isExpired(now) && cookie.matches(url))
            found.push_back(cookie);
    }
    // Longer paths first, as browsers send them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    return found;
}

void HttpCookieStorage::setCookies(const std::vector<HttpCookie>& cookies)
{
    std::lock_guard lock(m_lock);
    double now = Clock::now();
    for (const auto& cookie : cookies) {
        // Removing first makes a cookie with the same key replace the old one, and an expired one
        // just delete it; repeats within one call leave the last.
        std::erase_if(m_cookies, [&](const auto& held) {
            return held.domain == cookie.domain && held.path == cookie.path && held.name == cookie.name;
        });
        if (!cookie.isExpired(now))
            m_cookies.push_back(cookie);
    }
}

void HttpCookieStorage::deleteCookie(const HttpCookie& cookie)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_cookies, [&](const auto& held) {
        return held.domain == cookie.domain && held.path == cookie.path && held.name == cookie.name;
    });
}

std::vector<HttpCookie> HttpCookieStorage::cookies()
{
    std::lock_guard lock(m_lock);
    return m_cookies;
}

void HttpCookieStorage::clear()
{
    std::lock_guard lock(m_lock);
    m_cookies.clear();
}

std::vector<HttpCookie> HttpCookieStorage::cookiesWithResponseHeaderValues(const std::vector<std::string>& values, const Url& url)
{
    std::vector<HttpCookie> cookies;
    for (const auto& value : values) {
        // Malformed values are skipped silently.
        if (auto cookie = HttpCookie::parse(value, url))
            cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

}
