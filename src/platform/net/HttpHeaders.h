#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

// Header fields of one HTTP message. Names match without regard to case and
// keep the spelling they were first given; fields stay in the order they
// came. A repeated field is joined into one value with ", ", except
// Set-Cookie, whose values may hold commas and so stay a list.
class HttpHeaders {
public:
    struct Field {
        std::string name;
        std::string value;
    };

    // Replaces every field of that name. Refuses a name that is not a token
    // and a value holding CR, LF or NUL, so that no caller can smuggle an
    // extra header or a second request into a message.
    ErrorOr<void> set(std::string_view name, std::string_view value);
    // Adds to a field of that name, or makes it.
    ErrorOr<void> add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    bool contains(std::string_view name) const;
    // The value; for Set-Cookie, the values joined with ", ".
    std::optional<std::string> get(std::string_view name) const;
    // Each value on its own (one entry except for Set-Cookie).
    std::vector<std::string> values(std::string_view name) const;

    const std::vector<Field>& fields() const { return m_fields; }
    bool empty() const { return m_fields.empty(); }
    size_t size() const { return m_fields.size(); }

    static bool isValidName(std::string_view name);
    static bool isValidValue(std::string_view value);
    // A Content-Length value: decimal digits only (no sign, no hex or
    // octal, no white space inside), one number or the same one repeated
    // in a list. Nothing when it is anything else.
    static std::optional<uint64_t> parseContentLength(std::string_view value);
    // The comma-separated parameters of a value such as Cache-Control's or
    // Keep-Alive's, in their order: each a name, lower-cased, with what
    // follows its "=" (quotes taken off; empty without one). A comma inside
    // quotes does not split.
    static std::vector<Field> parameters(std::string_view value);

private:
    std::vector<Field> m_fields;
};

}
