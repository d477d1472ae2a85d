#pragma once

namespace montrelle {

// The two-character escapes of JSON strings, shared by reader and writer:
// the character and the letter that follows the backslash for it.
struct JsonShortEscape {
    char character;
    char letter;
};

inline constexpr JsonShortEscape jsonShortEscapes[] = {
    { '"', '"' },
    { '\\', '\\' },
    { '\b', 'b' },
    { '\f', 'f' },
    { '\n', 'n' },
    { '\r', 'r' },
    { '\t', 't' },
};

}
