#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace montrelle {

// The length of the well-formed UTF-8 sequence that starts at p (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8SequenceLength(const char* p, const char* end);

bool isValidUtf8(std::string_view text);

// The bytes of the text's first `characters` code points; a byte that
// starts no well-formed sequence counts as one.
size_t utf8PrefixLength(std::string_view text, size_t characters);

// The code point whose sequence starts at p (p < end) and, in `length`, its
// bytes; a byte that starts no well-formed sequence is one of its own value.
char32_t utf8CodePoint(const char* p, const char* end, size_t* length);

// The text as UTF-16 code units; a byte that starts no well-formed sequence
// becomes one unit of its own value.
std::u16string utf16Units(std::string_view text);

}
