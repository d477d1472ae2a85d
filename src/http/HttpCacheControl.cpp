/*
 * Reads caching directives from a response's headers into flags and an optional max-age. It works
 * out an expiry time from the caller's max-age, then the header's max-age, then Expires, in that
 * order.
 */
#include "http/HttpCacheControl.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/net/HttpDate.h"

namespace montrelle {

namespace {

std::optional<double> number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    // The whole text must be a finite number: 60 gives 60, while 60s, an empty value or 1e999 give
    // none.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}

HttpCacheControl HttpCacheControl::fromHeaders(const HttpHeaders& headers)
{
    HttpCacheControl control;
    if (auto cacheControl = headers.get("Cache-Control")) {
        for (const auto& directive : HttpHeaders::parameters(*cacheControl)) {
            if (directive.name == "no-store")
                control.m_noStore = true;
            else if (directive.name == "no-cache")
                control.m_noCache = true;
            else if (directive.name == "max-age" && !control.m_maxAge)
                control.m_maxAge = number(directive.value);
        }
    }
    if (auto pragma = headers.get("Pragma")) {
        for (const auto& directive : HttpHeaders::parameters(*pragma)) {
            if (directive.name == "no-cache")
                control.m_noCache = true;
        }
    }
    return control;
}

std::optional<double> HttpCacheControl::expiryDate(const HttpHeaders& headers, double maxAge, double now)
{
    // Caller maxAge 0, header max-age=300 and now 1000 give 1300; a negative age is non-zero and
    // gives a time before now.
    if (maxAge == 0)
        maxAge = fromHeaders(headers).maxAge().value_or(0);
    // A max-age of 0 names no lifetime of its own, so Expires decides.
    if (maxAge != 0)
        return now + maxAge;
    if (auto expires = headers.get("Expires"))
        return HttpDate::parse(*expires);
    return std::nullopt;
}

}
