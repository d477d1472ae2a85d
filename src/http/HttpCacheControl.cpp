#include "http/HttpCacheControl.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/core/AsciiText.h"
#include "platform/net/HttpDate.h"

namespace montrelle {

namespace {

struct Directive {
    std::string name;
    std::string value;
};

// Comma-separated directives, each a name with an optional "=value" whose
// value may be quoted; a comma inside quotes does not split.
std::vector<Directive> directives(std::string_view text)
{
    std::vector<Directive> result;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        bool quoted = false;
        while (i < text.size() && (quoted || text[i] != ',')) {
            if (text[i] == '"')
                quoted = !quoted;
            ++i;
        }
        std::string_view item = trimmedWhitespace(text.substr(start, i - start));
        ++i;
        if (item.empty())
            continue;
        Directive directive;
        auto equals = item.find('=');
        directive.name = asciiLowercase(trimmedWhitespace(item.substr(0, equals)));
        if (equals != std::string_view::npos) {
            std::string_view value = trimmedWhitespace(item.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            directive.value = std::string(value);
        }
        result.push_back(std::move(directive));
    }
    return result;
}

std::optional<double> number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}

HttpCacheControl HttpCacheControl::fromHeaders(const HttpHeaders& headers)
{
    HttpCacheControl control;
    if (auto cacheControl = headers.get("Cache-Control")) {
        for (const auto& directive : directives(*cacheControl)) {
            if (directive.name == "no-store")
                control.m_noStore = true;
            else if (directive.name == "no-cache")
                control.m_noCache = true;
            else if (directive.name == "max-age" && !control.m_maxAge)
                control.m_maxAge = number(directive.value);
        }
    }
    if (auto pragma = headers.get("Pragma")) {
        for (const auto& directive : directives(*pragma)) {
            if (directive.name == "no-cache")
                control.m_noCache = true;
        }
    }
    return control;
}

std::optional<double> HttpCacheControl::expiryDate(const HttpHeaders& headers, double maxAge, double now)
{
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
