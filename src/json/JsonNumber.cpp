/*
 * Keeps a JSON number as its text. The constructors render values with to_chars, and fromText
 * admits only text that fits the number grammar. Every value (integer, double or exact decimal) is
 * worked out from the text when asked for. Equality goes through the exact decimal, so different
 * spellings of one value compare equal.
 */
#include "json/JsonNumber.h"

#include <charconv>
#include <cmath>

namespace montrelle {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The grammar of RFC 8259: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool isJsonNumberText(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    // A leading 0 stands alone. In 01 the scan stops before the 1, so the final length test
    // rejects it.
    if (i < n && text[i] == '0') {
        ++i;
    } else {
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && text[i] == '.') {
        ++i;
        // A fraction needs at least one digit, so 1. fails; .5 fails earlier for lacking an
        // integer part.
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        // An exponent needs a digit after its optional sign, so 1e and 1e+ fail.
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    return i == n;
}

}

JsonNumber::JsonNumber(int64_t value)
{
    // 24 characters hold any 64-bit integer with its sign.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_text.assign(buffer, result.ptr);
}

JsonNumber::JsonNumber(uint64_t value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_text.assign(buffer, result.ptr);
}

JsonNumber::JsonNumber(double value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_text.assign(buffer, result.ptr);
}

std::optional<JsonNumber> JsonNumber::fromText(std::string_view text)
{
    if (!isJsonNumberText(text))
        return std::nullopt;
    // The private constructor stores the text without checking it a second time.
    return JsonNumber(Unchecked {}, std::string(text));
}

bool JsonNumber::isFinite() const
{
    // Only the double constructor can make anything but a JSON number, and
    // then it spells nan or inf, perhaps after a minus.
    size_t first = !m_text.empty() && m_text[0] == '-' ? 1 : 0;
    return first < m_text.size() && isDigit(m_text[first]);
}

std::optional<int64_t> JsonNumber::int64Value() const
{
    int64_t value = 0;
    const char* end = m_text.data() + m_text.size();
    auto result = std::from_chars(m_text.data(), end, value);
    // Integer parsing stops at . or e, so 1.0 leaves characters unread and gives none. A value
    // beyond int64 reports out_of_range and also gives none.
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

double JsonNumber::doubleValue() const
{
    double value = 0;
    const char* end = m_text.data() + m_text.size();
    auto result = std::from_chars(m_text.data(), end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when it overflows or underflows;
        // the nearest double is an infinity or a zero.
        bool negative = m_text[0] == '-';
        size_t e = m_text.find_first_of("eE");
        // The exponent's sign decides the direction: 1e-400 becomes 0, and -1e400 becomes minus
        // infinity.
        bool tiny = e != std::string::npos && m_text[e + 1] == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

std::optional<JsonDecimal> JsonNumber::decimalValue() const
{
    if (!isFinite())
        return std::nullopt;
    JsonDecimal decimal;
    size_t i = 0;
    const size_t n = m_text.size();
    bool negative = false;
    if (m_text[i] == '-') {
        negative = true;
        ++i;
    }
    std::string digits;
    int64_t fractionDigits = 0;
    bool inFraction = false;
    // Leading zeros are dropped but still counted as fraction digits: 0.05 gives the digits 5 with
    // two fraction digits.
    for (; i < n && (isDigit(m_text[i]) || m_text[i] == '.'); ++i) {
        if (m_text[i] == '.') {
            inFraction = true;
            continue;
        }
        if (inFraction)
            ++fractionDigits;
        if (digits.empty() && m_text[i] == '0')
            continue;
        digits += m_text[i];
    }
    int64_t exponent = 0;
    if (i < n) {
        ++i; // e or E
        bool negativeExponent = false;
        if (m_text[i] == '+' || m_text[i] == '-')
            negativeExponent = m_text[i++] == '-';
        for (; i < n; ++i) {
            // Parsed numbers have at most nine significant exponent digits;
            // saturate anything longer rather than overflow.
            if (exponent < 1'000'000'000'000LL)
                exponent = exponent * 10 + (m_text[i] - '0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    // A number with no nonzero digit, such as 0.0 or -0, gives the default decimal, so negative
    // zero equals zero.
    if (digits.empty())
        return decimal;
    // Trailing zeros move into the exponent. 1.50e2 gives the digits 150 and an exponent of 2 - 2
    // = 0, then 15 with exponent 1, which is 150.
    exponent -= fractionDigits;
    size_t last = digits.find_last_not_of('0');
    exponent += static_cast<int64_t>(digits.size() - 1 - last);
    digits.resize(last + 1);
    decimal.negative = negative;
    decimal.digits = std::move(digits);
    decimal.exponent = exponent;
    return decimal;
}

bool JsonNumber::operator==(const JsonNumber& other) const
{
    // Identical text is equal unless it spells NaN, which never equals anything, itself included.
    if (m_text == other.m_text)
        return m_text.find("nan") == std::string::npos;
    auto a = decimalValue();
    auto b = other.decimalValue();
    // An infinity has no decimal, so it is unequal to any different text. By contrast, 1.50 and
    // 15e-1 both reduce to 15 × 10^-1 and compare equal.
    if (!a || !b)
        return false;
    return *a == *b;
}

}
