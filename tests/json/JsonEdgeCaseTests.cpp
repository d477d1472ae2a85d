/*
 * Table-driven checks of JsonParser and JsonWriter used directly. Each reading case runs a fresh
 * parser with the row's depth limit and compares its whole error trace, as text, with the row's.
 * An empty trace means the value must be written back compact to the row's text. Each writing case
 * sets sorting and layout on a fresh writer and expects either that text or, on failure, no value
 * and the row's trace in 'code message | ' form.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/JsonParser.h"
#include "json/JsonWriter.h"
#include "JsonTestSupport.h"

using namespace montrelle;
using namespace std::string_literals;

// The reader's and the writer's edge cases, and the faults mended in them.
// A reading either succeeds, and the value written back compact must give
// the text in `written`, or fails with exactly the trace given, innermost
// error first.
TEST(JsonEdgeCases, ReaderAndWriter)
{
    // One reading case: the input text, whether a top-level scalar is allowed, the expected trace
    // as code and message pairs, and the text expected on success.
    struct Reading {
        std::string text;
        bool fragment;
        std::vector<TraceLine> trace;
        // Left empty on failing rows, where it is never compared.
        std::string written = "";
        // Defaults to 512 to match the parser's default limit; the 513-level row sets 0 to turn
        // the limit off.
        uint64_t maxDepth = 512;
    };
    // Rows of note: a repeated key keeps its last value, so 'a' ends at 3. nestedText(512) passes
    // at the default limit, while 513 levels need 0. The s suffix keeps an embedded NUL in the
    // std::string, so '[1]\0garbage' is read past the NUL. In '[[1,]]' the inner array's
    // trailing-comma error (9) is wrapped once by the outer array's 'Expected value' (3), giving
    // two entries.
    const std::vector<Reading> readings = {
        { "[]", false, {}, "[]" },
        { " \t{}\n ", false, {}, "{}" },
        { "42", true, {}, "42" },
        { "\"\\u00e9\"", true, {}, "\"\xc3\xa9\"" },
        { "\"\\ud83d\\ude00\"", true, {}, "\"\xf0\x9f\x98\x80\"" },
        { nestedText(512), false, {}, nestedText(512) },
        { nestedText(513), false, {}, nestedText(513), 0 },
        { "{\"a\":1,\"b\":2,\"a\":3}", false, {}, "{\"a\":3,\"b\":2}" },
        { "[] x", false, { { 10, "Garbage after JSON" } } },
        { "42", false, { { 4, "Valid fragment, but not JSON" } } },
        { "[1,]", false, { { 9, "Trailing comma disallowed in array" } } },
        { "{\"a\":1,}", false, { { 9, "Trailing comma disallowed in object" } } },
        { "01", true, { { 2, "Leading 0 disallowed in number" } } },
        { "-a", true, { { 2, "No digits after initial minus" } } },
        { "1.", true, { { 2, "No digits after decimal point" } } },
        { "1e", true, { { 2, "No digits after exponent" } } },
        { "+1", true, { { 2, "Leading + disallowed in number" } } },
        { "\"a\tb\"", true, { { 5, "Unescaped control character '0x9'" } } },
        { "\"abc", true, { { 5, "Unescaped control character '0x0'" } } },
        { "\"abc\\n", true, { { 11, "Unexpected EOF while parsing string" } } },
        { "\"\\udc00\"", true,
            { { 6, "Invalid high character in surrogate pair" }, { 6, "Broken unicode character" } } },
        { "True", true, { { 3, "Unrecognised leading character" } } },
        { "tru", true, { { 3, "Expected 'true'" } } },
        { "fals", true, { { 3, "Expected 'false'" } } },
        { "nul", true, { { 3, "Expected 'null'" } } },
        { "", true, { { 11, "Unexpected end of string" } } },
        { "[\"\\u12g4\"]", false,
            { { 6, "Missing hex digit in quad" },
                { 6, "Missing hex quad" },
                { 6, "Broken unicode character" },
                { 3, "Expected value while parsing array" } } },
        { "{\"k\":[1,{\"j\":tx}]}", false,
            { { 3, "Expected 'true'" },
                { 3, "Object value expected for key: j" },
                { 3, "Expected value while parsing array" },
                { 3, "Object value expected for key: k" } } },
        { "[[1,]]", false, { { 9, "Trailing comma disallowed in array" }, { 3, "Expected value while parsing array" } } },
        { "\"\\ud800x\"", true,
            { { 6, "Missing low character in surrogate pair" }, { 6, "Broken unicode character" } } },
        { "\"\\ud800\\u0041\"", true, { { 6, "Invalid low surrogate char" }, { 6, "Broken unicode character" } } },
        { "\"\\x\"", true, { { 8, "Illegal escape sequence '0x78'" } } },
        { "\"\\", true, { { 8, "Illegal escape sequence '0x0'" } } },
        { "[", false, { { 11, "End of input while parsing array" } } },
        { "[1", false, { { 11, "End of input while parsing array" } } },
        { "[1,", false, { { 11, "End of input while parsing array" } } },
        { "[ ", false, { { 11, "Unexpected end of string" }, { 3, "Expected value while parsing array" } } },
        { "{", false, { { 11, "End of input while parsing object" } } },
        { "{\"a\":1", false, { { 11, "End of input while parsing object" } } },
        { "{1:2}", false, { { 3, "Object key string expected" } } },
        { "{\"a\" 1}", false, { { 3, "Expected ':' separating key and value" } } },
        { "{\"a\":}", false, { { 3, "Unrecognised leading character" }, { 3, "Object value expected for key: a" } } },
        { "{\"\\q\":1}", false, { { 8, "Illegal escape sequence '0x71'" }, { 3, "Object key string expected" } } },
        // Two values with no comma between them.
        { "[1 2]", false, { { 3, "Expected ',' or ']' after value while parsing array" } } },
        { "{\"a\":1 \"b\":2}", false, { { 3, "Expected ',' or '}' after value while parsing object" } } },
        { "[[1] [2]]", false,
            { { 3, "Expected ',' or ']' after value while parsing array" } } },
        { "{\"a\":[1 2]}", false,
            { { 3, "Expected ',' or ']' after value while parsing array" }, { 3, "Object value expected for key: a" } } },
        // A NUL byte is input like any other, not its end.
        { "[1]\0garbage"s, false, { { 10, "Garbage after JSON" } } },
        { "[1,\0]"s, false, { { 3, "Unrecognised leading character" }, { 3, "Expected value while parsing array" } } },
        { "\"a\0b\""s, true, { { 5, "Unescaped control character '0x0'" } } },
        // Invalid UTF-8 in a string is refused, not taken as text.
        { "\"\xff\"", true, { { 6, "Invalid UTF-8 byte '0xff' in string" } } },
        { "[\"\xc3\"]", false, { { 6, "Invalid UTF-8 byte '0xc3' in string" }, { 3, "Expected value while parsing array" } } },
        { "1e1234567890", true, { { 2, "Failed creating decimal instance" } } },
    };
    for (const auto& c : readings) {
        // A fresh parser per row keeps one row's trace out of the next.
        JsonParser parser;
        parser.setMaxDepth(c.maxDepth);
        // fragment picks the entry point, since only fragmentWithString accepts a top-level scalar
        // such as "42".
        auto value = c.fragment ? parser.fragmentWithString(c.text) : parser.objectWithString(c.text);
        // Comparing rendered text shows both traces in full when they differ.
        EXPECT_EQ(traceText(parser), show(c.trace)) << "input: " << c.text;
        if (c.trace.empty()) {
            ASSERT_TRUE(value) << c.text;
            JsonWriter writer;
            // The writer gets the same limit, so a 513-level value read with the limit off can
            // also be written.
            writer.setMaxDepth(c.maxDepth);
            // stringWithFragment is used for every row so that scalar results such as 42 can be
            // written too.
            EXPECT_EQ(writer.stringWithFragment(*value), c.written) << c.text;
        } else {
            // A failing row must also return no value.
            EXPECT_FALSE(value) << c.text;
        }
    }

    // The 513-level row above relies on the limit being on by default.
    JsonParser parser;
    EXPECT_FALSE(parser.objectWithString(nestedText(513)));
    // The innermost trace entry is the depth failure, code 7.
    EXPECT_EQ(firstError(parser).code, 7);

    // One writing case: the value, whether it may be a scalar, the two layout settings, the
    // expected text and the expected trace.
    struct Writing {
        std::string name;
        JsonValue value;
        bool fragment;
        bool sortKeys;
        bool humanReadable;
        std::string json;
        // Empty means the write must succeed; otherwise it holds 'code message | ' for each entry.
        std::string trace = "";
    };
    // Listing b before a makes sorting visible in the expected text.
    const JsonObject twoKeys { { "b", 2 }, { "a", 1 } };
    // In the readable layout a colon gets a space on each side, and '/' is left unescaped while
    // the tab and \x01 are escaped.
    const std::vector<Writing> writings = {
        { "sorted compact", twoKeys, false, true, false, R"({"a":1,"b":2})" },
        { "sorted readable", twoKeys, false, true, true, "{\n  \"a\" : 1,\n  \"b\" : 2\n}" },
        { "escapes", "\t\x01/", true, false, false, R"("\t\u0001/")" },
        { "true", true, true, false, false, "true" },
        { "one", 1, true, false, false, "1" },
        { "string as object", "s", false, false, false, "", "4 Not valid type for JSON | " },
        { "string as fragment", "s", true, false, false, R"("s")" },
        { "513 levels", nestedArrays(513), false, false, false, "", "7 Nested too deep | " },
        { "NaN", std::nan(""), true, false, false, "", "1 JSON serialisation not supported for number nan | " },
    };
    for (const auto& w : writings) {
        JsonWriter writer;
        writer.setSortKeys(w.sortKeys);
        writer.setHumanReadable(w.humanReadable);
        auto json = w.fragment ? writer.stringWithFragment(w.value) : writer.stringWithObject(w.value);
        // On failure the empty-string fallback must match the row's empty json.
        EXPECT_EQ(json.value_or(""), w.json) << w.name;
        // A value comes back exactly when no trace is expected.
        EXPECT_EQ(json.has_value(), w.trace.empty()) << w.name;
        EXPECT_EQ(traceText(writer), w.trace) << w.name;
    }
}
