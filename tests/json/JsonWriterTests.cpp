/*
 * Checks JsonWriter output: compact text with sorted or insertion-ordered keys, the indented
 * layout, which characters are escaped, that numbers keep the text they were read from, and the
 * error trace a failed write leaves. It also checks agreement with Python's json module on a
 * canonical form. Settings are made with setters before writing; stringWithObject refuses a bare
 * number, while stringWithFragment takes any value.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "json/JsonParser.h"
#include "json/JsonWriter.h"
#include "JsonTestSupport.h"
#include "support/ChildProcess.h"

using namespace montrelle;
using namespace std::string_literals;

TEST(JsonWriter, WritesCompactAndSorted)
{
    JsonWriter writer;
    writer.setSortKeys(true);
    // Sorting reorders only object keys; the array keeps its own order.
    EXPECT_EQ(writer.stringWithObject(JsonArray { true, false, nullptr, 1, "x", JsonArray {}, JsonObject {} }),
        R"([true,false,null,1,"x",[],{}])");
    // Sorting is by UTF-16 code unit: "Z" before "a", "é" before U+1F600
    // (a surrogate pair, D83D DE00) before U+FFFF, where code point order
    // would put U+FFFF first.
    EXPECT_EQ(writer.stringWithObject(JsonObject { { "\xf0\x9f\x98\x80", 1 }, { "\xef\xbf\xbf", 2 }, { "\xc3\xa9", 3 }, { "a", 4 }, { "Z", 5 } }),
        "{\"Z\":5,\"a\":4,\"\xc3\xa9\":3,\"\xf0\x9f\x98\x80\":1,\"\xef\xbf\xbf\":2}");
    // A key that is a prefix of another sorts first.
    EXPECT_EQ(writer.stringWithObject(JsonObject { { "ab", 1 }, { "a", 2 } }), R"({"a":2,"ab":1})");

    // Unsorted, members come in the object's own order.
    writer.setSortKeys(false);
    EXPECT_EQ(writer.stringWithObject(JsonObject { { "b", 2 }, { "a", 1 } }), R"({"b":2,"a":1})");
}

TEST(JsonWriter, HumanReadableLayout)
{
    JsonWriter writer;
    writer.setSortKeys(true);
    writer.setHumanReadable(true);
    // Each level indents two spaces and keys are followed by " : ". Empty containers stay on one
    // line, and no newline follows the text.
    EXPECT_EQ(writer.stringWithObject(JsonArray { 1, JsonArray {}, JsonObject { { "k", JsonArray { true } } }, JsonObject {} }),
        "[\n  1,\n  [],\n  {\n    \"k\" : [\n      true\n    ]\n  },\n  {}\n]");

    // Without a limit the levels still indent.
    writer.setMaxDepth(0);
    EXPECT_EQ(writer.stringWithObject(JsonArray { JsonArray { 1 } }), "[\n  [\n    1\n  ]\n]");
}

TEST(JsonWriter, EscapesWhatMustBeEscaped)
{
    JsonWriter writer;
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        { "a\tb\x01", R"("a\tb\u0001")" },
        { "/", R"("/")" },
        { "\"\\", R"("\"\\")" },
        { "\b\f\n\r", R"("\b\f\n\r")" },
        { "\x1f\x7f", "\"\\u001f\x7f\"" },
        { "\0"s, R"("\u0000")" },
        { "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(writer.stringWithFragment(c.text), c.json) << c.json;
}

TEST(JsonWriter, WritesScalars)
{
    JsonWriter writer;
    EXPECT_EQ(writer.stringWithFragment(-2.5), "-2.5");
    // A number read from text is written as that text.
    EXPECT_EQ(writer.stringWithFragment(parsed("1.50e+2")), "1.50e+2");
    EXPECT_EQ(writer.stringWithFragment(parsed("123456789012345678901234567890")), "123456789012345678901234567890");
    EXPECT_EQ(writer.stringWithFragment(nullptr), "null");
}

TEST(JsonWriter, FailuresLeaveTheirTrace)
{
    struct Case {
        std::string name;
        JsonValue value;
        bool fragment;
        std::string trace;
    };
    // Traces are innermost first. Inside an object, a failing value adds a second entry naming its
    // key, and a bad key adds the key error; a failure in an array adds nothing more.
    const std::vector<Case> cases = {
        { "number as object", 1, false, "4 Not valid type for JSON | " },
        { "infinity in array", JsonArray { 1, HUGE_VAL }, true, "1 JSON serialisation not supported for number inf | " },
        { "-infinity in object", JsonObject { { "k", -HUGE_VAL } }, false,
            "1 JSON serialisation not supported for number -inf | 1 Unsupported value for key k in object | " },
        { "broken UTF-8 value", JsonArray { "a\xff" }, false, "1 JSON serialisation not supported for string that is not UTF-8 | " },
        { "broken UTF-8 key", JsonObject { { "\xed\xa0\x80", 1 } }, false,
            "1 JSON serialisation not supported for string that is not UTF-8 | 1 JSON object key must be string | " },
    };
    for (const auto& c : cases) {
        JsonWriter writer;
        auto json = c.fragment ? writer.stringWithFragment(c.value) : writer.stringWithObject(c.value);
        EXPECT_FALSE(json) << c.name << ": " << json.value_or("");
        EXPECT_EQ(traceText(writer), c.trace) << c.name;
    }
    JsonWriter writer;
    // Writing 512 nested arrays under the default limit succeeds and leaves no trace.
    EXPECT_TRUE(writer.stringWithObject(nestedArrays(512)));
    EXPECT_FALSE(writer.errorTrace());
}

// Another JSON implementation reads what we write, and writes the same
// canonical text for the same values.
TEST(JsonWriter, PythonReadsOurOutputAndAgreesOnCanonicalForm)
{
    // A missing python3 fails the test rather than skipping it.
    if (test::runShell("python3 -c 'import json' >/dev/null 2>&1").status != 0)
        GTEST_FAIL() << "python3 is needed";

    // Parsing collapses the duplicate key and keeps the long integer as text. The directly built
    // values include doubles whose shortest text matters and an int64 above 2^53, which Python
    // reads exactly, so it must be written as integer digits to match.
    std::vector<JsonValue> values;
    for (const char* text : {
             R"({"b":[1,2,{"z":null,"a":true}],"a":"x","c":{}})",
             R"([0,-0.0,1.5,-0.25,1e+20,123456789012345678901234567890,3.14159])",
             R"({"\u0001\t\n\"\\/":"\u001f\u007f\u2028\u00e9\ud83d\ude00"})",
             R"({"\u00e9":1,"z":2,"\ud83d\ude00":3,"\uffff":4,"Z":5,"":6})",
             R"([[],{},[[[]]],{"a":{"b":{"c":[]}}}])",
             R"({"a":1,"a":2})",
             R"("just a string")",
             R"(false)",
         })
        values.push_back(parsed(text));
    values.push_back(JsonArray { 0.1, 1e20, 1e-7, 1e16, 123.456, -1, int64_t { 9007199254740993 } });
    values.push_back(JsonObject { { "text", "line\nbreak \x01 \xe2\x82\xac" }, { "list", JsonArray { nullptr, false } } });

    // The process id in the directory name keeps concurrent runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("montrelle-json-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    JsonWriter canonical;
    canonical.setSortKeys(true);
    JsonWriter pretty;
    pretty.setHumanReadable(true);
    std::vector<std::string> ours;
    for (size_t i = 0; i < values.size(); ++i) {
        // The sorted compact text is what gets compared; the unsorted indented text is only
        // required to parse to the same value in Python.
        auto compact = canonical.stringWithFragment(values[i]);
        auto indented = pretty.stringWithFragment(values[i]);
        ASSERT_TRUE(compact && indented) << i;
        ours.push_back(*compact);
        std::ofstream(dir / (std::to_string(i) + ".compact")) << *compact;
        std::ofstream(dir / (std::to_string(i) + ".pretty")) << *indented;
    }
    // For each index until a file is missing, the script loads both forms, asserts they are equal,
    // and writes a compact re-dump whose keys are in UTF-16 order, with non-ASCII kept raw as ours
    // is.
    std::ofstream(dir / "check.py") << R"(import json, sys, pathlib
# Keys in UTF-16 code unit order, the order our sorted output uses.
def utf16_order(v):
    if isinstance(v, dict):
        return {k: utf16_order(v[k]) for k in sorted(v, key=lambda k: k.encode("utf-16-be", "surrogatepass"))}
    if isinstance(v, list):
        return [utf16_order(x) for x in v]
    return v
d = pathlib.Path(sys.argv[1])
i = 0
while (d / f"{i}.compact").exists():
    compact = json.loads((d / f"{i}.compact").read_text(encoding="utf-8"))
    pretty = json.loads((d / f"{i}.pretty").read_text(encoding="utf-8"))
    assert compact == pretty, i
    (d / f"{i}.python").write_text(json.dumps(utf16_order(compact), separators=(",", ":"), ensure_ascii=False), encoding="utf-8")
    i += 1
)";
    // Both paths are wrapped in single quotes for the shell.
    std::string command = "python3 '" + (dir / "check.py").string() + "' '" + dir.string() + "'";
    ASSERT_EQ(test::runShell(command).status, 0) << "python3 could not read our output";
    for (size_t i = 0; i < ours.size(); ++i) {
        // Read in binary so the comparison is byte for byte.
        std::ifstream in(dir / (std::to_string(i) + ".python"), std::ios::binary);
        std::stringstream python;
        python << in.rdbuf();
        EXPECT_EQ(ours[i], python.str()) << "value " << i;
    }
    std::filesystem::remove_all(dir);
}
