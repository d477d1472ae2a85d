/*
 * Checks that a parsed JSON number keeps its source text exactly and still offers integer, double
 * and decimal readings of it. It also checks that equality compares values rather than text, that
 * numbers built from integers and doubles render to text, and that fromText accepts only a
 * complete JSON number. Every parse here goes through parsedNumber, which uses a fresh JsonParser.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/JsonParser.h"

using namespace montrelle;

namespace {

// When the text yields no number, the test is marked failed with the text as context, but a
// default JsonNumber is still returned so the caller's own checks keep running.
JsonNumber parsedNumber(const std::string& text)
{
    JsonParser parser;
    auto value = parser.fragmentWithString(text);
    EXPECT_TRUE(value && value->number()) << text;
    return value && value->number() ? *value->number() : JsonNumber();
}

}

TEST(JsonNumber, KeepsItsTextAndOffersEachAccess)
{
    // The integer reading is absent when the text has a fraction or an exponent, or lies past
    // int64. The decimal is sign, digits without trailing zeros, and a power of ten; for example
    // "-2.5e-3" is negative, "25", -4, since 25 × 10^-4 = 0.0025. Zero carries no sign, and
    // "1e400" keeps an exact decimal though its double is infinite.
    struct Case {
        std::string text;
        std::optional<int64_t> integer;
        double real;
        JsonDecimal decimal;
    };
    const std::vector<Case> cases = {
        { "0", 0, 0.0, { false, "0", 0 } },
        { "-0", 0, -0.0, { false, "0", 0 } },
        { "42", 42, 42.0, { false, "42", 0 } },
        { "-17", -17, -17.0, { true, "17", 0 } },
        { "1.0", std::nullopt, 1.0, { false, "1", 0 } },
        { "0.10", std::nullopt, 0.1, { false, "1", -1 } },
        { "1500", 1500, 1500.0, { false, "15", 2 } },
        { "-2.5e-3", std::nullopt, -0.0025, { true, "25", -4 } },
        { "1E+2", std::nullopt, 100.0, { false, "1", 2 } },
        { "9223372036854775807", 9223372036854775807LL, 9223372036854775807.0, { false, "9223372036854775807", 0 } },
        { "9223372036854775808", std::nullopt, 9223372036854775808.0, { false, "9223372036854775808", 0 } },
        { "123456789012345678901234567890", std::nullopt, 1.2345678901234568e29,
            { false, "12345678901234567890123456789", 1 } },
        { "1e400", std::nullopt, HUGE_VAL, { false, "1", 400 } },
        { "-1e400", std::nullopt, -HUGE_VAL, { true, "1", 400 } },
        { "1e-400", std::nullopt, 0.0, { false, "1", -400 } },
        { "0.000e5", std::nullopt, 0.0, { false, "0", 0 } },
    };
    for (const auto& c : cases) {
        JsonNumber number = parsedNumber(c.text);
        EXPECT_EQ(number.text(), c.text);
        EXPECT_EQ(number.int64Value(), c.integer) << c.text;
        // Doubles are compared with ==, under which -0.0 equals 0.0, so the "-0" row does not
        // check the sign of the double.
        EXPECT_EQ(number.doubleValue(), c.real) << c.text;
        auto decimal = number.decimalValue();
        // ASSERT stops here because the next line dereferences the decimal.
        ASSERT_TRUE(decimal) << c.text;
        EXPECT_EQ(*decimal, c.decimal) << c.text << " gave " << decimal->digits << "e" << decimal->exponent;
    }
}

TEST(JsonNumber, EqualByValueNotByText)
{
    // Both texts have the decimal 15 × 10^-1, so they compare equal despite different text.
    EXPECT_EQ(parsedNumber("1.50"), parsedNumber("15e-1"));
    EXPECT_EQ(parsedNumber("100"), JsonNumber(int64_t { 100 }));
    EXPECT_EQ(parsedNumber("0.5"), JsonNumber(0.5));
    EXPECT_FALSE(parsedNumber("1") == parsedNumber("-1"));
    // NaN numbers never compare equal, matching IEEE comparison.
    EXPECT_FALSE(JsonNumber(std::nan("")) == JsonNumber(std::nan("")));
}

TEST(JsonNumber, MadeFromValuesAndTexts)
{
    EXPECT_EQ(JsonNumber(0.1).text(), "0.1");
    // Large doubles render in exponent form with an explicit sign, while both integer extremes
    // render with all their digits.
    EXPECT_EQ(JsonNumber(1e20).text(), "1e+20");
    EXPECT_EQ(JsonNumber(std::numeric_limits<uint64_t>::max()).text(), "18446744073709551615");
    EXPECT_EQ(JsonNumber(std::numeric_limits<int64_t>::min()).text(), "-9223372036854775808");
    EXPECT_TRUE(JsonNumber(1.5).isFinite());
    for (double bad : { std::nan(""), HUGE_VAL, -HUGE_VAL }) {
        JsonNumber number(bad);
        EXPECT_FALSE(number.isFinite()) << number.text();
        EXPECT_FALSE(number.decimalValue());
    }
    EXPECT_TRUE(JsonNumber::fromText("-1.5e3"));
    // Each rejected text breaks the number grammar: empty, a leading zero, a bare trailing dot, a
    // plus sign, a non-number word, surrounding space or a hex prefix.
    for (const char* text : { "", "01", "1.", "+1", "nan", "1 ", " 1", "0x1" })
        EXPECT_FALSE(JsonNumber::fromText(text)) << text;
}
