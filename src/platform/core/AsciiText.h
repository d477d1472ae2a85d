#pragma once

#include <string>
#include <string_view>

namespace montrelle {

// Text helpers for protocol words, file extensions and charset names: they
// treat only ASCII letters as having case, whatever the process's locale
// (Qt sets it from the environment), so a Turkish or UTF-8 locale never
// changes how "GZIP" or "Expires" compare.

char asciiLower(char c);
std::string asciiLowercase(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Without the spaces and tabs at either end: the optional whitespace around
// HTTP field values, cookie attributes and list items.
std::string_view trimmedWhitespace(std::string_view text);

}
