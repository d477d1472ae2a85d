/*
 * Puts one reader and one writer behind a single object. Key sorting, layout and depth settings go
 * straight to them, and each call runs one of them. A failure copies the failing part's trace into
 * the coder's own and hands its newest error to the caller. A success leaves the coder's trace as
 * the last failure left it.
 */
#include "json/JsonCoder.h"

namespace montrelle {

JsonCoder::JsonCoder()
{
    // This runs in the constructor body, where the override already applies, so all three limits
    // start at 512.
    setMaxDepth(512);
}

void JsonCoder::setMaxDepth(uint64_t maxDepth)
{
    // The coder's own limit is kept as well, though its maxDepth() reports the reader's.
    JsonBase::setMaxDepth(maxDepth);
    jsonParser.setMaxDepth(maxDepth);
    jsonWriter.setMaxDepth(maxDepth);
}

void JsonCoder::takeTraceOf(const JsonBase& part, Error* error)
{
    replaceErrorTrace(part.errorTrace());
    // The out-error is written only when one is given and the trace holds an error. The last error
    // links back to the earlier ones.
    if (error && errorTrace() && !errorTrace()->empty())
        *error = errorTrace()->back();
}

std::optional<JsonValue> JsonCoder::objectWithString(std::optional<std::string_view> text, bool allowScalar, Error* error)
{
    // allowScalar picks the fragment call over the object call.
    std::optional<JsonValue> value = allowScalar ? jsonParser.fragmentWithString(text) : jsonParser.objectWithString(text);
    if (!value)
        takeTraceOf(jsonParser, error);
    return value;
}

// The remaining overloads only fix allowScalar and the out-error.
std::optional<JsonValue> JsonCoder::objectWithString(std::optional<std::string_view> text, Error* error)
{
    return objectWithString(text, false, error);
}

std::optional<JsonValue> JsonCoder::fragmentWithString(std::optional<std::string_view> text, Error* error)
{
    return objectWithString(text, true, error);
}

std::optional<JsonValue> JsonCoder::objectWithString(std::optional<std::string_view> text)
{
    return objectWithString(text, false, nullptr);
}

std::optional<std::string> JsonCoder::stringWithObject(const JsonValue& value, bool allowScalar, Error* error)
{
    std::optional<std::string> json = allowScalar ? jsonWriter.stringWithFragment(value) : jsonWriter.stringWithObject(value);
    if (!json)
        takeTraceOf(jsonWriter, error);
    return json;
}

std::optional<std::string> JsonCoder::stringWithObject(const JsonValue& value, Error* error)
{
    return stringWithObject(value, false, error);
}

std::optional<std::string> JsonCoder::stringWithFragment(const JsonValue& value, Error* error)
{
    return stringWithObject(value, true, error);
}

std::optional<std::string> JsonCoder::stringWithObject(const JsonValue& value)
{
    return stringWithObject(value, false, nullptr);
}

}
