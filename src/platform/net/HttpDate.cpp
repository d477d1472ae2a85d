/*
 * Parses the three HTTP date forms into seconds since 1970 UTC: day-first with an optional
 * weekday, the dashed form with a two-digit year, and asctime. It also formats such seconds as a
 * GMT date. A Scanner walks the text and the scan functions fill a Fields record. parse then
 * checks ranges and converts through daysFromCivil, whose inverse formatRFC1123 computes inline.
 */
#include "platform/net/HttpDate.h"

#include <cmath>
#include <cstdio>

#include "platform/core/AsciiText.h"

namespace montrelle::HttpDate {

namespace {

constexpr const char* kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
constexpr const char* kDays[] = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };

bool isLeap(long long year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(long long year, unsigned month)
{
    static constexpr unsigned days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// A cursor over the text; copying it saves a position to return to.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    bool atEnd()
    {
        skipSpaces();
        return m_at == m_text.size();
    }
    void skipSpaces()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t'))
            ++m_at;
    }
    bool skip(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Reads a run of ASCII letters after spaces, which may be empty; digits and punctuation end
    // it.
    std::string_view word()
    {
        skipSpaces();
        size_t start = m_at;
        while (m_at < m_text.size() && ((m_text[m_at] >= 'A' && m_text[m_at] <= 'Z') || (m_text[m_at] >= 'a' && m_text[m_at] <= 'z')))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }
    // A number of `minDigits` to `maxDigits` digits, or none.
    std::optional<int> number(int minDigits, int maxDigits)
    {
        skipSpaces();
        int value = 0;
        int digits = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9' && digits < maxDigits) {
            value = value * 10 + (m_text[m_at] - '0');
            ++digits;
            ++m_at;
        }
        // A digit right after maxDigits digits fails the number, so a four-digit field rejects
        // 12345 rather than reading 1234. The position has moved all the same.
        if (digits < minDigits || (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'))
            return std::nullopt;
        return value;
    }
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

struct Fields {
    long long year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offsetMinutes = 0;
};

bool isWeekDay(std::string_view word)
{
    for (const char* day : kDays) {
        std::string_view full(day);
        if (equalsIgnoringAsciiCase(word, full) || equalsIgnoringAsciiCase(word, full.substr(0, 3)))
            return true;
    }
    return false;
}

// HH:MM[:SS]
bool scanTime(Scanner& scanner, Fields& fields, bool secondsRequired)
{
    auto hour = scanner.number(1, 2);
    if (!hour || !scanner.skip(':'))
        return false;
    auto minute = scanner.number(2, 2);
    if (!minute)
        return false;
    fields.hour = *hour;
    fields.minute = *minute;
    if (scanner.skip(':')) {
        auto second = scanner.number(2, 2);
        if (!second)
            return false;
        fields.second = *second;
    } else if (secondsRequired) {
        return false;
    }
    return true;
}

bool scanZone(Scanner& scanner, Fields& fields)
{
    scanner.skipSpaces();
    char sign = scanner.peek();
    if (sign == '+' || sign == '-') {
        scanner.skip(sign);
        auto hhmm = scanner.number(4, 4);
        if (!hhmm || *hhmm % 100 > 59)
            return false;
        // +0530 reads as 530, giving 5*60+30 = 330 minutes.
        int minutes = *hhmm / 100 * 60 + *hhmm % 100;
        fields.offsetMinutes = sign == '+' ? minutes : -minutes;
        return true;
    }
    static constexpr struct {
        const char* name;
        int hours;
    } kZones[] = { { "GMT", 0 }, { "UTC", 0 }, { "UT", 0 }, { "Z", 0 }, { "EST", -5 }, { "EDT", -4 }, { "CST", -6 }, { "CDT", -5 },
        { "MST", -7 }, { "MDT", -6 }, { "PST", -8 }, { "PDT", -7 } };
    std::string_view name = scanner.word();
    for (const auto& zone : kZones) {
        if (equalsIgnoringAsciiCase(name, zone.name)) {
            fields.offsetMinutes = zone.hours * 60;
            return true;
        }
    }
    return false;
}

// Two-digit years of RFC 850 dates: 70-99 are 19xx, 00-69 20xx, as RFC
// 6265 reads them.
long long fullYear(int year, bool twoDigits)
{
    if (!twoDigits)
        return year;
    return year < 70 ? 2000 + year : 1900 + year;
}

// [Wkd, ]DD Mon YYYY HH:MM[:SS] zone and Weekday, DD-Mon-YY HH:MM:SS GMT
bool scanDayFirst(Scanner& scanner, Fields& fields)
{
    auto day = scanner.number(1, 2);
    if (!day)
        return false;
    bool dashed = scanner.skip('-');
    unsigned month = monthFromName(scanner.word());
    // If a dash followed the day, another must follow the month.
    if (!month || (dashed && !scanner.skip('-')))
        return false;
    scanner.skipSpaces();
    // number moves past the digits it read even when it fails, so a copy restores the position
    // before retrying with two digits. For 94, the four-digit attempt reads 94 and fails.
    Scanner probe = scanner;
    auto year = scanner.number(4, 4);
    bool twoDigits = false;
    if (!year) {
        scanner = probe;
        year = scanner.number(2, 2);
        twoDigits = true;
    }
    if (!year)
        return false;
    fields.day = *day;
    fields.month = int(month);
    fields.year = fullYear(*year, twoDigits);
    // Only the dashed form demands seconds; both day-first forms require a zone.
    return scanTime(scanner, fields, dashed) && scanZone(scanner, fields);
}

// Mon DD HH:MM:SS YYYY
bool scanAsctime(Scanner& scanner, Fields& fields)
{
    unsigned month = monthFromName(scanner.word());
    auto day = scanner.number(1, 2);
    if (!month || !day || !scanTime(scanner, fields, true))
        return false;
    auto year = scanner.number(4, 4);
    if (!year)
        return false;
    fields.month = int(month);
    fields.day = *day;
    // The asctime form has no zone, so offsetMinutes stays zero and the time is read as UTC.
    fields.year = *year;
    return true;
}

}

long long daysFromCivil(long long year, unsigned month, unsigned day)
{
    // Years count from March, so February's leap day falls at the end of a counted year.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // Months count from March as 0, so (153*m+2)/5 gives each month's first day in the shifted
    // year: March 0, April 31.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Days since 1970-01-01. For that date, year becomes 1969, era 4, yearOfEra 369, dayOfYear 306
    // and dayOfEra 135080, and 4*146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

unsigned monthFromName(std::string_view name)
{
    static constexpr const char* kFullMonths[] = { "January", "February", "March", "April", "May", "June", "July",
        "August", "September", "October", "November", "December" };
    for (unsigned i = 0; i < 12; ++i) {
        // Three-letter and full English names both match in any case. A result of 0 means no
        // month, which every caller rejects.
        if (equalsIgnoringAsciiCase(name, kMonths[i]) || equalsIgnoringAsciiCase(name, kFullMonths[i]))
            return i + 1;
    }
    return 0;
}

std::optional<double> parse(std::string_view text)
{
    Scanner scanner(text);
    Fields fields;
    // The weekday is read on a copy, so a date without one is scanned again from the start.
    Scanner afterWeekDay = scanner;
    std::string_view first = afterWeekDay.word();
    bool parsed = false;
    if (isWeekDay(first)) {
        afterWeekDay.skipSpaces();
        // A comma after the weekday means a day-first date; without one, only asctime fits.
        if (afterWeekDay.skip(','))
            parsed = scanDayFirst(afterWeekDay, fields);
        else
            parsed = scanAsctime(afterWeekDay, fields);
        scanner = afterWeekDay;
    } else {
        parsed = scanDayFirst(scanner, fields);
    }
    // Anything left over but spaces makes the whole text invalid.
    if (!parsed || !scanner.atEnd())
        return std::nullopt;
    // Second 60 is let through for a leap second. month is 1 to 12 here, since both scans reject
    // month 0.
    if (fields.day < 1 || unsigned(fields.day) > daysInMonth(fields.year, unsigned(fields.month)) || fields.hour > 23
        || fields.minute > 59 || fields.second > 60)
        return std::nullopt;
    long long days = daysFromCivil(fields.year, unsigned(fields.month), unsigned(fields.day));
    // The zone offset is subtracted: 12:00 +0200 becomes 10:00 UTC.
    long long seconds = days * 86400 + fields.hour * 3600 + fields.minute * 60 + fields.second - fields.offsetMinutes * 60LL;
    return double(seconds);
}

std::string formatRFC1123(double secondsSince1970)
{
    long long seconds = static_cast<long long>(std::floor(secondsSince1970));
    // Floor division, so one second before 1970 gives day -1 and inDay 86399, which is 23:59:59.
    long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    long long inDay = seconds - days * 86400;
    // The inverse of daysFromCivil.
    long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned dayOfEra = unsigned(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
    // days % 7 lies between -6 and 6, so adding 11 keeps the sum positive before the last % 7. Day
    // 0 gives 4 and day -1 gives 3.
    const int weekDay = int(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    char text[64];
    std::snprintf(text, sizeof text, "%.3s, %02u %s %04lld %02lld:%02lld:%02lld GMT", kDays[weekDay], day, kMonths[month - 1], year,
        inDay / 3600, inDay / 60 % 60, inDay % 60);
    return text;
}

}
