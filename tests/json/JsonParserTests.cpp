/*
 * Runs JsonParser over whole texts to check how a failure builds a chain of errors and tells an
 * observer of each change to the trace. It also covers which values and escapes are decoded, how
 * repeated keys resolve, the nesting limit and very deep input, and a list of texts that must be
 * accepted or refused. The helpers parsed, traceText, firstError, traceLines, nestedText and must
 * come from JsonTestSupport.h and turn traces into comparable lines.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/JsonParser.h"
#include "JsonTestSupport.h"

using namespace montrelle;
using namespace std::string_literals;

TEST(JsonParser, EveryErrorAfterTheFirstLeadsBackThroughTheChain)
{
    JsonParser parser;
    // The bad hex digit fails inside the escape, and each enclosing step adds its own error,
    // giving four entries.
    ASSERT_FALSE(parser.objectWithString("[\"\\u12g4\"]"));
    ASSERT_TRUE(parser.errorTrace());
    const auto& trace = *parser.errorTrace();
    ASSERT_EQ(trace.size(), 4u);
    // The trace is ordered innermost first, so only its first entry has no underlying error.
    EXPECT_EQ(trace[0].underlying, nullptr);
    const Error* link = &trace.back();
    // i-- > 0 visits indexes size-1 down to 0 without unsigned wrap-around; after each check the
    // walk moves to the underlying error, and from trace[0] it reaches null.
    for (size_t i = trace.size(); i-- > 0; link = link->underlying.get()) {
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->message, trace[i].message);
        EXPECT_EQ(link->domain, JsonErrorDomain);
    }
    EXPECT_EQ(link, nullptr);

    // The next run starts with no trace.
    EXPECT_TRUE(parser.objectWithString("[]"));
    // A successful run leaves no trace from the failure before it.
    EXPECT_FALSE(parser.errorTrace());
}

TEST(JsonParser, AbsentInputIsAnError)
{
    JsonParser parser;
    EXPECT_FALSE(parser.fragmentWithString(std::nullopt));
    // Absent input is refused before any parsing, as a single error with code 12.
    EXPECT_EQ(traceText(parser), show({ { 12, "Input was 'nil'" } }));
}

TEST(JsonParser, ObserverHearsEachChangeOfTheTrace)
{
    JsonParser parser;
    std::vector<JsonBase::TraceChange> heard;
    parser.setErrorTraceObserver([&](JsonBase::TraceChange change) { heard.push_back(change); });
    ASSERT_FALSE(parser.objectWithString("[1,]"));
    using enum JsonBase::TraceChange;
    // Cleared at the start of the run, then one error added.
    EXPECT_EQ(heard, (std::vector<JsonBase::TraceChange> { Will, Did, Will, Did }));
}

TEST(JsonParser, ReadsEachKindOfValue)
{
    // parsed fails the test on any error, and whitespace before or after the top-level value is
    // accepted.
    EXPECT_EQ(parsed(" [ ] "), JsonValue(JsonArray {}));
    EXPECT_EQ(parsed("\t{}\n"), JsonValue(JsonObject {}));
    EXPECT_EQ(parsed("42"), JsonValue(42));
    EXPECT_EQ(parsed("[true,false,null]"), JsonValue(JsonArray { true, false, nullptr }));
    EXPECT_EQ(parsed("{\"a\":[1,{\"b\":\"c\"}],\"d\":-2.5}"),
        JsonValue(JsonObject { { "a", JsonArray { 1, JsonObject { { "b", "c" } } } }, { "d", -2.5 } }));
    // The C white-space class is accepted between tokens.
    EXPECT_EQ(parsed("\v[\f1\r]\n"), JsonValue(JsonArray { 1 }));
}

TEST(JsonParser, DecodesEscapes)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { R"("\u00e9")", "\xc3\xa9" },
        { R"("\u00E9")", "\xc3\xa9" },
        { R"("\ud83d\ude00")", "\xf0\x9f\x98\x80" },
        { R"("\uD834\uDD1E")", "\xf0\x9d\x84\x9e" },
        { R"("\u20ac")", "\xe2\x82\xac" },
        { R"("\u0000")", "\0"s },
        { R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t" },
        { R"("a\nb")", "a\nb" },
        { "\"\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9\"", "\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9" },
        { "\"\x7f\"", "\x7f" },
    };
    for (const auto& c : cases) {
        JsonValue value = parsed(c.text);
        ASSERT_TRUE(value.string()) << c.text;
        EXPECT_EQ(*value.string(), c.expected) << c.text;
    }
}

TEST(JsonParser, RepeatedKeyTakesTheLastValueInTheFirstPlace)
{
    JsonValue small = parsed(R"({"a":1,"b":2,"a":3})");
    // The duplicate does not add a member: "a" stays first, holding the later value 3.
    ASSERT_EQ(must(small.object()).size(), 2u);
    EXPECT_EQ(must(small.object()).members()[0].first, "a");
    EXPECT_EQ(must(small.find("a")), JsonValue(3));

    // Large objects find repeats another way; the rule is the same.
    std::string text = "{";
    // Keys k0 to k39 each end with a comma, so the final repeat of k7 keeps the text valid.
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"last\"}";
    JsonValue large = parsed(text);
    ASSERT_EQ(must(large.object()).size(), 40u);
    EXPECT_EQ(must(large.find("k7")), JsonValue("last"));
    EXPECT_EQ(must(large.object()).members()[7].first, "k7");
}

TEST(JsonParser, NestingLimit)
{
    JsonParser parser;
    // The default limit lets 512 nested arrays through and refuses 513.
    EXPECT_TRUE(parser.objectWithString(nestedText(512)));
    EXPECT_FALSE(parser.objectWithString(nestedText(513)));
    auto trace = traceLines(parser);
    // A refusal at depth 513 gives 513 entries: "Nested too deep" innermost, then one per
    // enclosing array.
    ASSERT_EQ(trace.size(), 513u);
    EXPECT_EQ(firstError(parser).code, 7);
    EXPECT_EQ(firstError(parser).message, "Nested too deep");
    EXPECT_EQ(trace.back().message, "Expected value while parsing array");

    // Objects count as levels too.
    std::string objects;
    for (int i = 0; i < 513; ++i)
        objects += "{\"a\":";
    // Each level is an object whose member "a" holds the next level, closed by 513 braces.
    objects += "1" + std::string(513, '}');
    EXPECT_FALSE(parser.objectWithString(objects));
    EXPECT_EQ(firstError(parser).code, 7);

    parser.setMaxDepth(3);
    EXPECT_TRUE(parser.objectWithString(nestedText(3)));
    // Under a limit of 3 this text has four levels, because the object counts as one.
    EXPECT_FALSE(parser.objectWithString("[{\"a\":[[]]}]"));
    EXPECT_EQ(firstError(parser).code, 7);

    parser.setMaxDepth(0);
    // A limit of 0 turns the depth check off.
    EXPECT_TRUE(parser.objectWithString(nestedText(513)));
}

// Neither reading nor dropping a deep value may exhaust the stack.
TEST(JsonParser, DeepNestingFailsOrParsesWithoutOverflow)
{
    JsonParser parser;
    EXPECT_FALSE(parser.objectWithString(nestedText(100000)));
    EXPECT_EQ(firstError(parser).code, 7);
    // Unclosed brackets fail on depth too, since the limit is reached before the missing end could
    // be seen.
    EXPECT_FALSE(parser.objectWithString(std::string(100000, '[')));
    EXPECT_EQ(firstError(parser).code, 7);

    parser.setMaxDepth(0);
    auto deep = parser.objectWithString(nestedText(100000, "{\"a\":[1]}"));
    ASSERT_TRUE(deep);
    const JsonValue* inner = &*deep;
    // Walking down through the first element of each array shows the tree really has 100000
    // levels; dropping deep at the end of the test must not overflow either.
    for (int i = 0; i < 100000; ++i)
        inner = &must(inner->array()).front();
    EXPECT_EQ(*inner, JsonValue(JsonObject { { "a", JsonArray { 1 } } }));

    // A failure at the bottom of an unlimited nest: a bounded trace.
    EXPECT_FALSE(parser.objectWithString(std::string(100000, '[') + "x"));
    EXPECT_EQ(firstError(parser).message, "Unrecognised leading character");
    // With no limit the failure at the bottom would add one entry per level, but the trace stays
    // at 1025 entries or fewer.
    EXPECT_LE(traceLines(parser).size(), 1025u);
}

// What RFC 8259 allows is read; what it refuses is refused.
TEST(JsonParser, AcceptsExactlyTheJsonGrammar)
{
    const std::vector<std::string> valid = {
        "0",
        "-0",
        "1",
        "-1",
        "0.5",
        "-0.0",
        "10",
        "1e5",
        "1E5",
        "1e+5",
        "1e-5",
        "1.25e-10",
        "-9.75E+300",
        "123456789012345678901234567890",
        "1e000000000001",
        "\"\"",
        "\"/\"",
        "null",
        "true",
        "false",
        "[]",
        "{}",
        "[[]]",
        "[{}]",
        "{\"\":0}",
        "{\"a\":{\"b\":{}}}",
        "[1,\"a\",null,true,false,[],{}]",
        " \t\r\n[ 1 , 2 ] \n",
        "\"\xf4\x8f\xbf\xbf\"",
        "\"\xef\xbf\xbf\"",
        "\"\xed\x9f\xbf\"",
    };
    for (const auto& text : valid) {
        // A fresh parser for each text keeps traces apart, and a failing text is reported with its
        // trace.
        JsonParser parser;
        EXPECT_TRUE(parser.fragmentWithString(text)) << text << ": " << traceText(parser);
    }
    // These texts break the grammar with leading zeros, a bare or doubled dot, missing exponent
    // digits, non-JSON words, unpaired or reversed surrogates, short or unknown escapes, unclosed
    // or extra brackets, content after the value, comments, malformed raw bytes, and NUL before or
    // after the value.
    const std::vector<std::string> invalid = {
        "00",
        "-00",
        "012",
        "1.",
        ".1",
        "-.1",
        "1.e5",
        "1e",
        "1e+",
        "1E-",
        "-",
        "--1",
        "+1",
        "0x10",
        "1..2",
        "Infinity",
        "-Infinity",
        "NaN",
        "nan",
        "01.5",
        "1.5.",
        "'a'",
        "\"a",
        "\"\x01\"",
        "\"\x1f\"",
        "\"\\ud800\"",
        "\"\\udc00\\ud800\"",
        "\"\\ud800\\ud800\"",
        "\"\\u00\"",
        "\"\\U00e9\"",
        "\"\\a\"",
        "[",
        "]",
        "{",
        "}",
        "[1",
        "[1,",
        "{\"a\"",
        "{\"a\":",
        "{\"a\":1",
        "[1,2",
        "[[]",
        "{\"a\":{}",
        "[1]]",
        "{}}",
        "[] []",
        "1 2",
        "nulll",
        "[1,,2]",
        "[,1]",
        "{,}",
        "{\"a\":1,,\"b\":2}",
        "{\"a\"::1}",
        "{a:1}",
        "{'a':1}",
        "[1;2]",
        "\xef\xbb\xbf[]",
        "\"\xc0\xaf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf8\x88\x80\x80\x80\"",
        "\"\x80\"",
        "\"\xe2\x82\"",
        "[\xff]",
        "// c\n[]",
        "[]\0"s,
        "\0[]"s,
    };
    for (const auto& text : invalid) {
        JsonParser parser;
        EXPECT_FALSE(parser.fragmentWithString(text)) << text;
        // Every refusal must leave a nonzero first error code, so no failure goes without a trace.
        EXPECT_NE(firstError(parser).code, 0) << text;
    }
}
