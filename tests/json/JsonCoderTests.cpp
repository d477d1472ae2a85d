/*
 * Exercises JsonCoder, which reads text into JsonValue and writes values back, and the one-call
 * conveniences that log their failures. Read errors are checked through the Error out-parameter
 * and through the coder's own trace, via the support helpers traceLines, firstError and lastError.
 * Settings made on the coder reach its reader and writer alike, and the depth limit reaches both.
 * A per-test log sink captures what the conveniences log, and the last test nests 400,000 levels
 * with the limit off.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/JsonCoder.h"
#include "json/JsonConveniences.h"
#include "json/JsonWriter.h"
#include "platform/core/Log.h"
#include "JsonTestSupport.h"

using namespace montrelle;

TEST(JsonCoder, ReadsAndReportsTheLastErrorOfTheReader)
{
    JsonCoder coder;
    Error error;
    EXPECT_EQ(coder.objectWithString("[1,{\"a\":null}]", &error), JsonValue(JsonArray { 1, JsonObject { { "a", nullptr } } }));

    // 'g' is not a hex digit, so the escape fails three levels down inside the string and the
    // array wraps that failure.
    EXPECT_FALSE(coder.objectWithString("[\"\\u12g4\"]", &error));
    // The out-parameter gets the outermost entry, code 3 from the array, while fullDescription
    // joins every message outermost first with ': '.
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message, "Expected value while parsing array");
    EXPECT_EQ(error.fullDescription(),
        "Expected value while parsing array: Broken unicode character: Missing hex quad: Missing hex digit in quad");
    EXPECT_EQ(traceLines(coder).size(), 4u);

    // Scalars only where allowed.
    EXPECT_FALSE(coder.objectWithString("42", &error));
    // A top-level scalar is refused with code 4, the code 'Valid fragment, but not JSON' has in
    // the edge cases.
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(coder.fragmentWithString("42", &error), JsonValue(42));
    // Passing true lets this call take a fragment, and a null error pointer is allowed.
    EXPECT_EQ(coder.objectWithString("42", true, nullptr), JsonValue(42));
    EXPECT_FALSE(coder.objectWithString("42"));
    // With no error pointer the failure still lands in the coder's trace, where lastError reads
    // it.
    EXPECT_EQ(lastError(coder).code, 4);
    // No text at all fails with code 12.
    EXPECT_FALSE(coder.objectWithString(std::nullopt, &error));
    EXPECT_EQ(error.code, 12);
}

TEST(JsonCoder, WritesThroughItsWriterSettings)
{
    JsonCoder coder;
    EXPECT_FALSE(coder.sortKeys());
    EXPECT_FALSE(coder.humanReadable());
    coder.setSortKeys(true);
    EXPECT_EQ(coder.stringWithObject(JsonObject { { "b", 2 }, { "a", 1 } }), R"({"a":1,"b":2})");
    coder.setHumanReadable(true);
    EXPECT_EQ(coder.stringWithObject(JsonArray { 1 }), "[\n  1\n]");

    Error error;
    // A bare string is refused as a top-level value with code 4, but is written as a fragment.
    EXPECT_FALSE(coder.stringWithObject("s", &error));
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(coder.stringWithFragment("s", &error), "\"s\"");
    // The array is a valid top level, so the failure is its NaN element's: code 1.
    EXPECT_FALSE(coder.stringWithObject(JsonArray { std::nan("") }, true, &error));
    EXPECT_EQ(error.code, 1);
}

TEST(JsonCoder, DepthLimitReachesBothParts)
{
    JsonCoder coder;
    EXPECT_EQ(coder.maxDepth(), 512u);
    coder.setMaxDepth(2);
    EXPECT_EQ(coder.maxDepth(), 2u);
    Error error;
    // Three levels over a limit of 2: the reader reports code 3 outermost with the depth failure,
    // 7, innermost, while the writer reports 7 itself.
    EXPECT_FALSE(coder.objectWithString("[[[]]]", &error));
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(firstError(coder).code, 7);
    EXPECT_FALSE(coder.stringWithObject(JsonArray { JsonArray { JsonArray {} } }, &error));
    EXPECT_EQ(error.code, 7);
    // Two levels pass, so a depth equal to the limit is allowed.
    EXPECT_TRUE(coder.stringWithObject(JsonArray { JsonArray {} }, &error));
}

class JsonConveniencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink holds this fixture through the lambda, and TearDown removes it so that no later
        // test logs into a destroyed vector.
        setLogSink([this](LogLevel, std::string_view text) { logged.emplace_back(text); });
    }
    void TearDown() override { setLogSink(nullptr); }

    std::vector<std::string> logged;
};

TEST_F(JsonConveniencesTest, ReadAndWriteInOneCall)
{
    EXPECT_EQ(JSONValue("{\"a\":[true]}"), JsonValue(JsonObject { { "a", JsonArray { true } } }));
    EXPECT_EQ(JSONFragmentValue("\"x\""), JsonValue("x"));
    EXPECT_EQ(JSONRepresentation(JsonArray { 1, "x" }), "[1,\"x\"]");
    EXPECT_EQ(JSONFragment(2.5), "2.5");
    EXPECT_TRUE(logged.empty());
}

TEST_F(JsonConveniencesTest, FailuresAreLoggedWithTheirTrace)
{
    EXPECT_FALSE(JSONValue("[1,]"));
    EXPECT_FALSE(JSONFragmentValue("tru"));
    EXPECT_FALSE(JSONRepresentation("s"));
    EXPECT_FALSE(JSONFragment(std::nan("")));
    // One line per failed call, each naming the function and listing its trace as code and
    // message.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], "-JSONValue failed. Error trace is: (\n    9: Trailing comma disallowed in array\n)");
    EXPECT_EQ(logged[1], "-JSONFragmentValue failed. Error trace is: (\n    3: Expected 'true'\n)");
    EXPECT_EQ(logged[2], "-JSONRepresentation failed. Error trace is: (\n    4: Not valid type for JSON\n)");
    EXPECT_EQ(logged[3], "-JSONFragment failed. Error trace is: (\n    1: JSON serialisation not supported for number nan\n)");
}

// With the limit off a value may nest as deep as the reader takes it: writing
// it, reading back what was written, copying and comparing must not exhaust
// the stack, and errors deep inside still name every key around them.
TEST(JsonCoder, ValuesOfAnyDepthWriteReadBackAndCompare)
{
    // Each level opens an object and an array, so the text nests 400,000 deep; setMaxDepth(0)
    // turns the limit off.
    const size_t levels = 200000;
    JsonCoder coder;
    coder.setMaxDepth(0);
    std::string text;
    for (size_t i = 0; i < levels; ++i)
        text += "{\"k\":[";
    text += "1.5,\"x\"";
    for (size_t i = 0; i < levels; ++i)
        text += "]}";
    auto value = coder.objectWithString(text);
    ASSERT_TRUE(value);
    auto written = coder.stringWithObject(*value);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, text);
    auto again = coder.objectWithString(*written);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *value);

    // One difference at the bottom is found, in either operand's order.
    auto other = coder.objectWithString(std::string(text).replace(text.find("\"x\""), 3, "\"y\""));
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other == *value);
    EXPECT_FALSE(*value == *other);

    // A copy is whole and its own: made anew or over another value, it
    // compares equal, and changing it leaves the original as it was.
    JsonValue copy = *value;
    EXPECT_TRUE(copy == *value);
    JsonValue assigned = *other;
    assigned = *value;
    EXPECT_TRUE(assigned == *value);
    JsonArray* bottom = copy.object()->find("k")->array();
    // Element 0 of each array is the next object down to the bottom array [1.5, "x"], where it is
    // a number and the loop stops; index 1 there is "x".
    while ((*bottom)[0].object())
        bottom = (*bottom)[0].object()->find("k")->array();
    (*bottom)[1] = "y";
    EXPECT_TRUE(copy == *other);
    EXPECT_FALSE(copy == *value);

    JsonWriter writer;
    writer.setMaxDepth(0);
    JsonValue bad = JsonObject { { "outer", JsonArray { JsonObject { { "inner", JsonValue(NAN) } } } } };
    EXPECT_FALSE(writer.stringWithObject(bad));
    std::vector<std::string> messages;
    for (const auto& line : traceLines(writer))
        messages.push_back(line.message);
    // The writer's trace runs innermost first, and each enclosing object adds an entry naming its
    // key.
    EXPECT_EQ(messages, (std::vector<std::string> { "JSON serialisation not supported for number nan",
                            "Unsupported value for key inner in object", "Unsupported value for key outer in object" }));
}
