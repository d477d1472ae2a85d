#include "http/HttpCacheControl.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace montrelle {

namespace {

std::string lowered(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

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
        std::string_view item = HttpHeaders::trimWhitespace(text.substr(start, i - start));
        ++i;
        if (item.empty())
            continue;
        Directive directive;
        auto equals = item.find('=');
        directive.name = lowered(HttpHeaders::trimWhitespace(item.substr(0, equals)));
        if (equals != std::string_view::npos) {
            std::string_view value = HttpHeaders::trimWhitespace(item.substr(equals + 1));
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

std::optional<int> zoneOffsetSeconds(std::string_view zone)
{
    static constexpr std::array<std::pair<std::string_view, int>, 12> named { {
        { "GMT", 0 }, { "UT", 0 }, { "UTC", 0 }, { "Z", 0 },
        { "EST", -5 }, { "EDT", -4 }, { "CST", -6 }, { "CDT", -5 },
        { "MST", -7 }, { "MDT", -6 }, { "PST", -8 }, { "PDT", -7 },
    } };
    for (auto [name, hours] : named) {
        if (zone == name)
            return hours * 3600;
    }
    // "+0100", "GMT+01:00", "-05:30".
    if (zone.starts_with("GMT") || zone.starts_with("UTC"))
        zone.remove_prefix(3);
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-'))
        return std::nullopt;
    int sign = zone[0] == '-' ? -1 : 1;
    std::string digits;
    for (char c : zone.substr(1)) {
        if (c == ':')
            continue;
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits += c;
    }
    if (digits.size() != 2 && digits.size() != 4)
        return std::nullopt;
    int hours = std::stoi(digits.substr(0, 2));
    int minutes = digits.size() == 4 ? std::stoi(digits.substr(2, 2)) : 0;
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        if (i > start)
            result.push_back(text.substr(start, i - start));
    }
    return result;
}

std::optional<int> decimalDigits(std::string_view text, size_t minDigits, size_t maxDigits)
{
    if (text.size() < minDigits || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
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
        return dateFromRFC1123String(*expires);
    return std::nullopt;
}

std::optional<double> HttpCacheControl::dateFromRFC1123String(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> months { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    static constexpr std::array<std::string_view, 7> weekDays { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };

    text = HttpHeaders::trimWhitespace(text);
    if (auto comma = text.find(','); comma != std::string_view::npos) {
        std::string day = lowered(HttpHeaders::trimWhitespace(text.substr(0, comma)));
        bool known = false;
        for (auto name : weekDays)
            known = known || day == name;
        if (!known)
            return std::nullopt;
        text.remove_prefix(comma + 1);
    }
    auto parts = words(text);
    if (parts.size() != 5)
        return std::nullopt;

    auto day = decimalDigits(parts[0], 1, 2);
    auto year = decimalDigits(parts[2], 4, 4);
    std::string month = lowered(parts[1]);
    int monthIndex = -1;
    for (size_t i = 0; i < months.size(); ++i) {
        if (month == months[i])
            monthIndex = static_cast<int>(i);
    }
    auto zone = zoneOffsetSeconds(parts[4]);
    if (!day || !year || monthIndex < 0 || !zone || *day < 1 || *day > 31)
        return std::nullopt;

    std::string_view clock = parts[3];
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t i = 0; i <= clock.size(); ++i) {
        if (i == clock.size() || clock[i] == ':') {
            fields.push_back(clock.substr(start, i - start));
            start = i + 1;
        }
    }
    if (fields.size() != 2 && fields.size() != 3)
        return std::nullopt;
    auto hour = decimalDigits(fields[0], 1, 2);
    auto minute = decimalDigits(fields[1], 2, 2);
    auto second = fields.size() == 3 ? decimalDigits(fields[2], 2, 2) : std::optional<int>(0);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;

    std::tm time {};
    time.tm_year = *year - 1900;
    time.tm_mon = monthIndex;
    time.tm_mday = *day;
    time.tm_hour = *hour;
    time.tm_min = *minute;
    time.tm_sec = *second;
    std::tm normalised = time;
    time_t seconds = timegm(&normalised);
    // 31 Feb and the like roll over in timegm; such a date does not exist.
    if (normalised.tm_mday != *day || normalised.tm_mon != monthIndex)
        return std::nullopt;
    return static_cast<double>(seconds) - *zone;
}

}
