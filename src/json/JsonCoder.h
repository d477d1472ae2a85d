#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/JsonBase.h"
#include "json/JsonParser.h"
#include "json/JsonWriter.h"

namespace montrelle {

// One reader and one writer behind one object: after a failure its own trace
// is a copy of the failing reader's or writer's, and the optional out-error
// is the last error of it.
class JsonCoder : public JsonBase {
public:
    JsonCoder();

    bool sortKeys() const { return jsonWriter.sortKeys(); }
    void setSortKeys(bool sortKeys) { jsonWriter.setSortKeys(sortKeys); }
    bool humanReadable() const { return jsonWriter.humanReadable(); }
    void setHumanReadable(bool humanReadable) { jsonWriter.setHumanReadable(humanReadable); }
    // The reader's limit; setting it sets both.
    uint64_t maxDepth() const { return jsonParser.maxDepth(); }
    void setMaxDepth(uint64_t maxDepth) override;

    std::optional<JsonValue> objectWithString(std::optional<std::string_view> text, Error* error);
    std::optional<JsonValue> fragmentWithString(std::optional<std::string_view> text, Error* error);
    std::optional<JsonValue> objectWithString(std::optional<std::string_view> text, bool allowScalar, Error* error);
    std::optional<JsonValue> objectWithString(std::optional<std::string_view> text);

    std::optional<std::string> stringWithObject(const JsonValue& value, Error* error);
    std::optional<std::string> stringWithFragment(const JsonValue& value, Error* error);
    std::optional<std::string> stringWithObject(const JsonValue& value, bool allowScalar, Error* error);
    std::optional<std::string> stringWithObject(const JsonValue& value);

private:
    void takeTraceOf(const JsonBase& part, Error* error);

    JsonParser jsonParser;
    JsonWriter jsonWriter;
};

}
