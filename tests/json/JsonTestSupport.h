#pragma once

// Helpers the JSON test programs share.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/JsonParser.h"
#include "platform/core/Assert.h"

namespace montrelle {

struct TraceLine {
    int code;
    std::string message;
};

inline std::vector<TraceLine> traceLines(const JsonBase& part)
{
    std::vector<TraceLine> lines;
    if (part.errorTrace()) {
        for (const Error& error : *part.errorTrace())
            lines.push_back({ error.code, error.message });
    }
    return lines;
}

// The innermost and the outermost error of a trace; code 0 when there is none.
inline TraceLine firstError(const JsonBase& part)
{
    auto lines = traceLines(part);
    return lines.empty() ? TraceLine { 0, "" } : lines.front();
}

inline TraceLine lastError(const JsonBase& part)
{
    auto lines = traceLines(part);
    return lines.empty() ? TraceLine { 0, "" } : lines.back();
}

// A trace as one comparable line: "code message | " per error.
inline std::string show(const std::vector<TraceLine>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += std::to_string(line.code) + " " + line.message + " | ";
    return text;
}

inline std::string traceText(const JsonBase& part) { return show(traceLines(part)); }

inline std::string nestedText(size_t levels, std::string_view inner = "")
{
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

inline JsonValue nestedArrays(size_t levels)
{
    JsonValue value = JsonArray {};
    for (size_t i = 1; i < levels; ++i)
        value = JsonArray { std::move(value) };
    return value;
}

// The value a test has just checked is there.
template <typename T>
const T& must(const T* pointer)
{
    MONTRELLE_ASSERT(pointer, "a value the test expects");
    return *pointer;
}

// Any JSON text the test knows to be valid.
inline JsonValue parsed(std::string_view text)
{
    JsonParser parser;
    auto value = parser.fragmentWithString(text);
    EXPECT_TRUE(value) << text << ": " << traceText(parser);
    return value ? *value : JsonValue();
}

}
