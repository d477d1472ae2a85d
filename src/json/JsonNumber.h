#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace montrelle {

// A number in decimal form: (-1)^negative × digits × 10^exponent, with no
// leading or trailing zeros in digits ("0" for zero, which is never negative).
struct JsonDecimal {
    bool negative = false;
    std::string digits = "0";
    int64_t exponent = 0;

    bool operator==(const JsonDecimal&) const = default;
};

// A JSON number that keeps the text it was read from, so an identifier of
// thirty digits or a price of 0.10 survives a read and a write unchanged.
class JsonNumber {
public:
    JsonNumber()
        : m_text("0")
    {
    }
    explicit JsonNumber(int64_t value);
    explicit JsonNumber(uint64_t value);
    // The shortest text that reads back as the same double; NaN and the
    // infinities keep a text the writer refuses.
    explicit JsonNumber(double value);

    // Null when the text is not a JSON number.
    static std::optional<JsonNumber> fromText(std::string_view text);

    const std::string& text() const { return m_text; }
    bool isFinite() const;
    // The value when the text is an integer that fits; fractions and
    // exponents are not integers here, even "1.0".
    std::optional<int64_t> int64Value() const;
    // The nearest double; out of range gives an infinity.
    double doubleValue() const;
    // Exact; null for NaN and the infinities.
    std::optional<JsonDecimal> decimalValue() const;

    // Equal values, whatever their text: 1.50 equals 15e-1.
    bool operator==(const JsonNumber& other) const;

private:
    friend class JsonParser;
    struct Unchecked { };
    JsonNumber(Unchecked, std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
};

}
