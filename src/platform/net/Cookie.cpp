#include "platform/net/Cookie.h"

#include <algorithm>
#include <arpa/inet.h>
#include <libpsl.h>

#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/SharedLibrary.h"
#include "platform/net/HttpDate.h"

namespace montrelle {

namespace {

bool isIPAddress(std::string_view host)
{
    std::string text(host);
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Whether the name starts with `prefix` ("__Host-"), in any case.
bool hasPrefix(std::string_view name, std::string_view prefix)
{
    return name.size() >= prefix.size() && equalsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Delimiters of RFC 6265's cookie-date tokens.
bool isDateDelimiter(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Up to `maxDigits` digits at the start of the token, not followed by
// another digit; answers how many were read.
size_t leadingNumber(std::string_view token, size_t minDigits, size_t maxDigits, int& value)
{
    size_t n = 0;
    value = 0;
    while (n < token.size() && n < maxDigits && isDigit(token[n]))
        value = value * 10 + (token[n++] - '0');
    if (n < minDigits || (n < token.size() && isDigit(token[n])))
        return 0;
    return n;
}

bool parseTime(std::string_view token, int& hour, int& minute, int& second)
{
    int parts[3] {};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t n = leadingNumber(token.substr(at), 1, 2, parts[i]);
        if (!n)
            return false;
        at += n;
        if (i < 2) {
            if (at >= token.size() || token[at] != ':')
                return false;
            ++at;
        }
    }
    hour = parts[0];
    minute = parts[1];
    second = parts[2];
    return true;
}

// The public suffix list's library (libpsl) is loaded when a cookie's
// domain is first looked at: linked, it and the two Unicode libraries it
// needs would be loaded, and relocated, at every start of the program.
#define MONTRELLE_LIBPSL_FUNCTIONS(F) \
    F(psl_latest)                     \
    F(psl_builtin)                    \
    F(psl_is_public_suffix2)

struct PublicSuffixList {
    MONTRELLE_LIBPSL_FUNCTIONS(MONTRELLE_SHARED_LIBRARY_FUNCTION)
    const psl_ctx_t* list = nullptr;
};

ErrorOr<PublicSuffixList> loadPublicSuffixList()
{
    // The name the library has had since its interface settled (0.5).
    auto loaded = MONTRELLE_LOAD_SHARED_LIBRARY(PublicSuffixList, "libpsl.so.5", MONTRELLE_LIBPSL_FUNCTIONS);
    PublicSuffixList suffixes = MONTRELLE_TRY(std::move(loaded));
    // The system's list when there is one (Debian's publicsuffix
    // package), else the one built into libpsl.
    suffixes.list = suffixes.psl_latest(nullptr);
    if (!suffixes.list)
        suffixes.list = suffixes.psl_builtin();
    return suffixes;
}

// Null when there is no list to go by.
const PublicSuffixList* publicSuffixList()
{
    static const ErrorOr<PublicSuffixList> loaded = [] {
        auto suffixes = loadPublicSuffixList();
        if (suffixes.isError())
            logWarning("no public suffix list, cookies go to single hosts: " + suffixes.error().message);
        return suffixes;
    }();
    return loaded.isError() || !loaded->list ? nullptr : &*loaded;
}

}

bool Cookie::domainMatches(std::string_view host, std::string_view domain)
{
    if (host == domain)
        return true;
    return !domain.empty() && host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.'
        && !isIPAddress(host);
}

bool Cookie::pathMatches(std::string_view requestPath, std::string_view cookiePath)
{
    if (requestPath.empty())
        requestPath = "/";
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.starts_with(cookiePath))
        return false;
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

std::string Cookie::defaultPath(std::string_view requestPath)
{
    if (requestPath.empty() || requestPath.front() != '/')
        return "/";
    size_t last = requestPath.rfind('/');
    if (last == 0)
        return "/";
    return std::string(requestPath.substr(0, last));
}

bool Cookie::isPublicSuffix(std::string_view domain)
{
    std::string name(domain);
    if (const PublicSuffixList* suffixes = publicSuffixList())
        return suffixes->psl_is_public_suffix2(suffixes->list, name.c_str(), PSL_TYPE_ANY) != 0;
    return name.find('.') == std::string::npos;
}

std::optional<double> Cookie::parseCookieDate(std::string_view text)
{
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isDateDelimiter(text[at]))
            ++at;
        size_t start = at;
        while (at < text.size() && !isDateDelimiter(text[at]))
            ++at;
        std::string_view token = text.substr(start, at - start);
        if (token.empty())
            continue;
        int value = 0;
        if (!foundTime && parseTime(token, hour, minute, second)) {
            foundTime = true;
        } else if (!foundDay && leadingNumber(token, 1, 2, value)) {
            foundDay = true;
            day = value;
        } else if (!foundMonth && token.size() >= 3 && HttpDate::monthFromName(token.substr(0, 3))) {
            foundMonth = true;
            month = int(HttpDate::monthFromName(token.substr(0, 3)));
        } else if (!foundYear && leadingNumber(token, 2, 4, value)) {
            foundYear = true;
            year = value;
        }
    }
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (!foundTime || !foundDay || !foundMonth || !foundYear || day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    // 31 Feb and the like do not exist: the date must survive a round trip.
    long long days = HttpDate::daysFromCivil(year, unsigned(month), unsigned(day));
    if (HttpDate::daysFromCivil(year, unsigned(month), 1) + day - 1 != days
        || (month < 12 ? HttpDate::daysFromCivil(year, unsigned(month + 1), 1) : HttpDate::daysFromCivil(year + 1, 1, 1)) <= days)
        return std::nullopt;
    return double(days * 86400 + hour * 3600 + minute * 60 + second);
}

bool Cookie::matches(const CookieURL& url) const
{
    if (secure && !url.isSecure())
        return false;
    if (hostOnly ? url.host != domain : !domainMatches(url.host, domain))
        return false;
    return pathMatches(url.path, path);
}

bool Cookie::canBeSetBy(const CookieURL& url) const
{
    if (name.empty() || domain.empty() || path.empty() || path.front() != '/')
        return false;
    // RFC 6265bis: a plain-http answer sets no cookie that only secure
    // connections would carry back, and the two name prefixes promise that
    // a secure origin set the cookie, __Host- one for that host's every path.
    if (secure && !url.isSecure())
        return false;
    if (hasPrefix(name, "__Secure-") && !secure)
        return false;
    if (hasPrefix(name, "__Host-") && (!secure || !hostOnly || path != "/"))
        return false;
    if (hostOnly)
        return url.host == domain;
    return domainMatches(url.host, domain) && !isPublicSuffix(domain);
}

std::optional<Cookie> Cookie::parseSetCookie(std::string_view header, const CookieURL& url)
{
    size_t semicolon = header.find(';');
    std::string_view pair = header.substr(0, semicolon);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    Cookie cookie;
    cookie.name = trimmedWhitespace(pair.substr(0, equals));
    cookie.value = trimmedWhitespace(pair.substr(equals + 1));
    if (cookie.name.empty())
        return std::nullopt;
    // Control characters would let a value break out of the Cookie header.
    auto hasControl = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    };
    if (hasControl(cookie.name) || hasControl(cookie.value))
        return std::nullopt;

    const double now = Clock::now();
    std::optional<double> maxAgeExpiry;
    std::optional<double> expiresExpiry;
    std::string domainAttribute;
    bool domainGiven = false;
    std::optional<std::string> pathAttribute;
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string_view attribute = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        size_t eq = attribute.find('=');
        std::string_view key = trimmedWhitespace(attribute.substr(0, eq));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : trimmedWhitespace(attribute.substr(eq + 1));
        if (equalsIgnoringAsciiCase(key, "expires")) {
            if (auto date = parseCookieDate(value))
                expiresExpiry = date;
        } else if (equalsIgnoringAsciiCase(key, "max-age")) {
            bool negative = !value.empty() && value.front() == '-';
            std::string_view digits = negative ? value.substr(1) : value;
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
                continue;
            double seconds = 0;
            for (char c : digits)
                seconds = seconds * 10 + (c - '0');
            // Zero or less: expired at once, which deletes a stored twin.
            maxAgeExpiry = negative || seconds == 0 ? 0.0 : now + seconds;
        } else if (equalsIgnoringAsciiCase(key, "domain")) {
            if (value.empty())
                continue;
            if (value.front() == '.')
                value.remove_prefix(1);
            domainAttribute = asciiLowercase(value);
            domainGiven = true;
        } else if (equalsIgnoringAsciiCase(key, "path")) {
            if (value.empty() || value.front() != '/')
                pathAttribute.reset();
            else
                pathAttribute = std::string(value);
        } else if (equalsIgnoringAsciiCase(key, "secure")) {
            cookie.secure = true;
        } else if (equalsIgnoringAsciiCase(key, "httponly")) {
            cookie.httpOnly = true;
        } else if (equalsIgnoringAsciiCase(key, "samesite")) {
            if (equalsIgnoringAsciiCase(value, "strict"))
                cookie.sameSite = CookieSameSite::Strict;
            else if (equalsIgnoringAsciiCase(value, "lax"))
                cookie.sameSite = CookieSameSite::Lax;
            else if (equalsIgnoringAsciiCase(value, "none"))
                cookie.sameSite = CookieSameSite::None;
        }
    }
    // Max-Age wins over Expires wherever each stands.
    cookie.expires = maxAgeExpiry ? maxAgeExpiry : expiresExpiry;
    cookie.path = pathAttribute ? *pathAttribute : defaultPath(url.path);
    cookie.creationTime = now;

    if (!domainAttribute.empty() && isPublicSuffix(domainAttribute)) {
        // A server that is itself a public suffix may still set a cookie for
        // itself alone; for anyone else it would reach every site below.
        if (domainAttribute != url.host)
            return std::nullopt;
        domainAttribute.clear();
    }
    if (domainAttribute.empty()) {
        cookie.hostOnly = true;
        cookie.domain = url.host;
    } else {
        if (!domainMatches(url.host, domainAttribute))
            return std::nullopt;
        cookie.hostOnly = false;
        cookie.domain = domainAttribute;
    }
    if (cookie.domain.empty())
        return std::nullopt;
    // A __Host- cookie names its path and no domain itself: one that only
    // fell back to them was not set for the whole host on purpose.
    if (hasPrefix(cookie.name, "__Host-") && (pathAttribute != "/" || domainGiven))
        return std::nullopt;
    if (!cookie.canBeSetBy(url))
        return std::nullopt;
    return cookie;
}

std::vector<Cookie> Cookie::cookiesFromSetCookieHeaders(const std::vector<std::string>& headers, const CookieURL& url)
{
    std::vector<Cookie> cookies;
    for (const std::string& header : headers) {
        if (auto cookie = parseSetCookie(header, url))
            cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

}
