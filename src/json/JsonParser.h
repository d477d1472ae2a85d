#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonBase.h"
#include "json/JsonValue.h"

namespace montrelle {

// Reads JSON text (UTF-8) into values. Strict: what RFC 8259 refuses is
// refused, with the errors of the run in the trace.
class JsonParser : public JsonBase {
public:
    // Any JSON value; null on failure, and an absent text is a failure.
    std::optional<JsonValue> fragmentWithString(std::optional<std::string_view> text);
    // An object or an array only.
    std::optional<JsonValue> objectWithString(std::optional<std::string_view> text);

private:
    // Where a value being read goes: the result, an element or a member
    // waiting on the scratch stacks.
    struct Slot {
        enum Place { Top,
            Value,
            Member } place;
        size_t index;
    };
    // One open array or object: its elements or members start at start on
    // their scratch stack.
    struct Frame {
        bool isObject;
        size_t start;
        Slot slot;
    };

    bool scanIsAtEnd();
    bool scanNumber(JsonValue& value);
    bool scanHexQuad(uint16_t& quad);
    bool scanUnicodeChar(std::string& text);
    bool scanRestOfString(std::string& text);
    bool scanRestOfLiteral(std::string_view rest, JsonValue literal, const char* failure, JsonValue& value);
    bool scanRestOfNull(JsonValue& value);
    bool scanRestOfFalse(JsonValue& value);
    bool scanRestOfTrue(JsonValue& value);
    bool scanValue(JsonValue& value);

    // The step of the value loop that reads one scalar or opens a container.
    enum class Step { Scalar,
        OpenedArray,
        OpenedObject,
        Failed };
    Step scanOne(JsonValue& slot);
    bool scanKey();
    JsonValue& slotValue(Slot slot);
    void closeContainer();
    void unwind(size_t innerFrames);

    void skipWhiteSpace();
    bool atEnd() const { return c == end; }
    unsigned char peek() const { return c < end ? static_cast<unsigned char>(*c) : 0; }

    const char* c = nullptr;
    const char* end = nullptr;
    JsonValue* top = nullptr;
    std::vector<Frame> frames;
    std::vector<JsonValue> pendingValues;
    JsonObject::Members pendingMembers;
};

}
