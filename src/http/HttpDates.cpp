/*
 * Turns an RFC 1123 style HTTP date into seconds since 1970. It skips any week day before the
 * comma and reads the fields with sscanf. It checks the month name, the zone and the field ranges.
 * It then converts the time with timegm and removes the zone offset.
 */
#include "http/HttpDates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>
#include <cstring>
#include <ctime>

namespace montrelle::HttpDates {

namespace {

// Compared without regard to case against the first three letters of the month field, so "Nov" and
// "NOV" both give index 10.
const char* const kMonths[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };

int zoneOffsetSeconds(const std::string& zone)
{
    if (zone == "GMT" || zone == "UTC" || zone == "UT" || zone == "Z")
        return 0;
    // Numeric zones are +HHMM or -HHMM: "-0130" gives -(1*3600 + 30*60) = -5400.
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
        int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
        int offset = hours * 3600 + minutes * 60;
        return zone[0] == '-' ? -offset : offset;
    }
    // -1 marks a zone name that is not known.
    return -1;
}

}

std::optional<double> dateFromRFC1123String(const std::string& text)
{
    const char* p = text.c_str();
    if (text.find(',') != std::string::npos) {
        p = std::strchr(p, ',') + 1;
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    char zone[8] = {};
    int consumed = 0;
    // The seconds field is read only when the whole text has exactly two colons: "08:49:37" has
    // two, "08:49" has one.
    bool withSeconds = std::count(text.begin(), text.end(), ':') == 2;
    if (withSeconds) {
        // The widths %2d, %3s and %4d cap each field, and %7s fits the zone into its 8-byte buffer
        // with room for the terminator.
        if (std::sscanf(p, " %2d %3s %4d %2d:%2d:%2d %7s%n", &day, month, &year, &hour, &minute, &second, zone, &consumed) != 7)
            return std::nullopt;
    } else if (std::sscanf(p, " %2d %3s %4d %2d:%2d %7s%n", &day, month, &year, &hour, &minute, zone, &consumed) != 6) {
        return std::nullopt;
    }
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i) {
        if (strncasecmp(month, kMonths[i], 3) == 0)
            monthIndex = i;
    }
    int offset = zoneOffsetSeconds(zone);
    // A second of 60 is let through for a leap second, and timegm normalises it.
    if (monthIndex < 0 || offset == -1 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = monthIndex;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, and subtracting the offset turns zone time into UTC: 10:00
    // +0200 becomes 08:00.
    return static_cast<double>(timegm(&tm)) - offset;
}

}
