/*
 * Wraps the reader and writer in one-call functions. Each call builds a fresh parser or writer, so
 * nothing carries over between calls, and passes its result through logged. On failure, logged
 * writes the call's label and the error trace to the log.
 */
#include "json/JsonConveniences.h"

#include "json/JsonParser.h"
#include "json/JsonWriter.h"
#include "platform/core/Log.h"

namespace montrelle {

namespace {

template <typename Result>
Result logged(Result result, const JsonBase& part, const char* what)
{
    // The result is returned unchanged either way; only an empty one is logged.
    if (!result)
        logError(std::string(what) + " failed. Error trace is: " + describeErrorTrace(part.errorTrace()));
    return result;
}

}

std::optional<JsonValue> JSONValue(std::string_view text)
{
    JsonParser parser;
    return logged(parser.objectWithString(text), parser, "-JSONValue");
}

std::optional<JsonValue> JSONFragmentValue(std::string_view text)
{
    JsonParser parser;
    return logged(parser.fragmentWithString(text), parser, "-JSONFragmentValue");
}

std::optional<std::string> JSONRepresentation(const JsonValue& value)
{
    JsonWriter writer;
    return logged(writer.stringWithObject(value), writer, "-JSONRepresentation");
}

std::optional<std::string> JSONFragment(const JsonValue& value)
{
    JsonWriter writer;
    return logged(writer.stringWithFragment(value), writer, "-JSONFragment");
}

}
