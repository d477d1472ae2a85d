#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace montrelle::HttpDate {

// Seconds since 1970-01-01 UTC of an HTTP date in any of its three forms:
//   RFC 1123  Sun, 06 Nov 1994 08:49:37 GMT  (week day and seconds optional,
//             any RFC 822 zone or numeric offset)
//   RFC 850   Sunday, 06-Nov-94 08:49:37 GMT
//   asctime   Sun Nov  6 08:49:37 1994        (taken as GMT)
// None for anything else, an impossible date included.
std::optional<double> parse(std::string_view text);

// The RFC 1123 form in GMT, English names whatever the locale; fractions of
// a second are dropped.
std::string formatRFC1123(double secondsSince1970);

// Days since 1970-01-01 of a proleptic Gregorian date; month 1-12.
long long daysFromCivil(long long year, unsigned month, unsigned day);

// Month number 1-12 of an English month name or its first three letters,
// any case; 0 when it is none.
unsigned monthFromName(std::string_view name);

}
