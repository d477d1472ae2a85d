#pragma once

#include <optional>
#include <string>

namespace montrelle::HttpDates {

// Seconds since 1970 of an HTTP date in the RFC 1123 form, with or without
// the week day and the seconds ("Sun, 06 Nov 1994 08:49:37 GMT",
// "06 Nov 1994 08:49 GMT"); none when it does not parse.
std::optional<double> dateFromRFC1123String(const std::string& text);

}
