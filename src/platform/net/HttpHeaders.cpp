/*
 * Validates and stores HTTP header fields in one vector kept in arrival order, matching names with
 * equalsIgnoringAsciiCase, and parses Content-Length values and comma-separated parameter lists.
 * set and add both run check before trimming and storing, so a refused name or value leaves the
 * fields untouched. set collapses duplicates into the first matching field, add joins into it, and
 * only Set-Cookie is appended as separate fields by add. get and values read back across every
 * matching field.
 */
#include "platform/net/HttpHeaders.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/AsciiText.h"

namespace montrelle {

namespace {

// Domain of the errors check returns: code 1 for a bad name, 2 for a bad value.
const char* const kDomain = "HttpHeaders";

bool isSetCookie(std::string_view name)
{
    return equalsIgnoringAsciiCase(name, "Set-Cookie");
}

// Runs on the untrimmed value, so a CR or LF at either end is refused rather than trimmed away.
ErrorOr<void> check(std::string_view name, std::string_view value)
{
    if (!HttpHeaders::isValidName(name))
        return Error(kDomain, 1, "The header name \"" + std::string(name) + "\" is not a valid token.");
    if (!HttpHeaders::isValidValue(value))
        return Error(kDomain, 2, "The value of header \"" + std::string(name) + "\" holds a line break or NUL.");
    return {};
}

}

// Each comma-separated item is trimmed and parsed. For example "42, 42" gives 42, "42, 43" and
// "1,,1" give nothing, and so does an empty value.
std::optional<uint64_t> HttpHeaders::parseContentLength(std::string_view value)
{
    std::optional<uint64_t> length;
    std::string_view rest = value;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view item = trimmedWhitespace(rest.substr(0, comma));
        // 18 digits stay below 2^63, so the sum cannot wrap.
        if (item.empty() || item.size() > 18)
            return std::nullopt;
        uint64_t number = 0;
        for (char c : item) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + static_cast<uint64_t>(c - '0');
        }
        // A repeated value must match the first one exactly, or the whole header is refused.
        if (length && *length != number)
            return std::nullopt;
        length = number;
        if (comma == std::string_view::npos)
            return length;
        rest.remove_prefix(comma + 1);
    }
}

// For example `max-age=60, private, ext="a,b"` gives {max-age, 60}, {private, ""}, {ext, a,b}. A
// quote left open keeps the rest of the text in one item.
std::vector<HttpHeaders::Field> HttpHeaders::parameters(std::string_view text)
{
    std::vector<Field> result;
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
        // Steps past the comma; at the end of the text this goes past size and ends the loop.
        ++i;
        if (item.empty())
            continue;
        Field parameter;
        auto equals = item.find('=');
        parameter.name = asciiLowercase(trimmedWhitespace(item.substr(0, equals)));
        if (equals != std::string_view::npos) {
            std::string_view value = trimmedWhitespace(item.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            parameter.value = std::string(value);
        }
        result.push_back(std::move(parameter));
    }
    return result;
}

bool HttpHeaders::isValidName(std::string_view name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        // Refuses controls, space, DEL, any byte above 0x7e and the separator characters, leaving
        // only token characters.
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c))
            return false;
    }
    return true;
}

bool HttpHeaders::isValidValue(std::string_view value)
{
    // The explicit length 3 puts the NUL into the set; without it the literal would stop before
    // the NUL.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

ErrorOr<void> HttpHeaders::set(std::string_view name, std::string_view value)
{
    MONTRELLE_TRY(check(name, value));
    value = trimmedWhitespace(value);
    // The first match keeps its spelling and position and takes the new value; later matches are
    // then erased.
    auto it = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return equalsIgnoringAsciiCase(f.name, name); });
    if (it == m_fields.end()) {
        m_fields.push_back({ std::string(name), std::string(value) });
        return {};
    }
    it->value = std::string(value);
    ++it;
    m_fields.erase(std::remove_if(it, m_fields.end(), [&](const Field& f) { return equalsIgnoringAsciiCase(f.name, name); }), m_fields.end());
    return {};
}

ErrorOr<void> HttpHeaders::add(std::string_view name, std::string_view value)
{
    MONTRELLE_TRY(check(name, value));
    value = trimmedWhitespace(value);
    // Set-Cookie values may hold commas, so they are never joined and each gets its own field.
    if (!isSetCookie(name)) {
        for (auto& field : m_fields) {
            if (equalsIgnoringAsciiCase(field.name, name)) {
                field.value += ", ";
                field.value += value;
                return {};
            }
        }
    }
    m_fields.push_back({ std::string(name), std::string(value) });
    return {};
}

void HttpHeaders::remove(std::string_view name)
{
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return equalsIgnoringAsciiCase(f.name, name); }), m_fields.end());
}

bool HttpHeaders::contains(std::string_view name) const
{
    return std::any_of(m_fields.begin(), m_fields.end(), [&](const Field& f) { return equalsIgnoringAsciiCase(f.name, name); });
}

// Joins every matching field with ", "; apart from Set-Cookie, set and add keep one field per
// name, so its value comes back unchanged.
std::optional<std::string> HttpHeaders::get(std::string_view name) const
{
    std::optional<std::string> out;
    for (const auto& field : m_fields) {
        if (!equalsIgnoringAsciiCase(field.name, name))
            continue;
        if (out)
            *out += ", " + field.value;
        else
            out = field.value;
    }
    return out;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const
{
    std::vector<std::string> out;
    for (const auto& field : m_fields) {
        if (equalsIgnoringAsciiCase(field.name, name))
            out.push_back(field.value);
    }
    return out;
}

}
