#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

namespace montrelle {

// A character set known by its IANA name, converting to and from UTF-8
// through iconv.
class TextEncoding {
public:
    // The encoding an IANA name (or an alias of it, any case, quotes and
    // spaces around it allowed) stands for; none when iconv does not know
    // it, so that callers fall back to their default.
    static std::optional<TextEncoding> fromIANAName(std::string_view name);
    static TextEncoding utf8();
    static TextEncoding isoLatin1();

    // The preferred IANA name in lower case, as a Content-Type charset
    // parameter gives it: "utf-8", "iso-8859-1", "shift_jis".
    const std::string& ianaName() const { return m_ianaName; }

    // Bytes in this encoding as UTF-8 text; bytes that are not valid in it
    // are an error, never dropped silently.
    ErrorOr<std::string> decode(std::string_view bytes) const;
    // UTF-8 text as bytes in this encoding; text it cannot represent is an
    // error.
    ErrorOr<std::string> encode(std::string_view utf8Text) const;

    bool operator==(const TextEncoding& other) const { return m_ianaName == other.m_ianaName; }

private:
    TextEncoding(std::string ianaName, std::string iconvName);

    ErrorOr<std::string> convert(std::string_view input, const char* to, const char* from) const;

    std::string m_ianaName;
    std::string m_iconvName;
};

}
