#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/JsonBase.h"
#include "json/JsonValue.h"

namespace montrelle {

// Writes values as JSON text, compact or indented, keys optionally sorted.
class JsonWriter : public JsonBase {
public:
    bool sortKeys() const { return m_sortKeys; }
    void setSortKeys(bool sortKeys) { m_sortKeys = sortKeys; }
    // Each element on a line of its own, indented two spaces a level, and
    // " : " between key and value.
    bool humanReadable() const { return m_humanReadable; }
    void setHumanReadable(bool humanReadable) { m_humanReadable = humanReadable; }

    // An object or an array only; null on failure.
    std::optional<std::string> stringWithObject(const JsonValue& value);
    // Any value; null on failure.
    std::optional<std::string> stringWithFragment(const JsonValue& value);

private:
    struct Open;
    bool appendString(const std::string& text, std::string& json);
    bool appendScalar(const JsonValue& value, std::string& json);
    bool appendValue(const JsonValue& value, std::string& json);
    std::vector<const JsonObject::Member*> membersInOrder(const JsonObject& object) const;
    void indent(std::string& json) const;
    void leaveContainer(bool empty, char close, std::string& json);

    bool m_sortKeys = false;
    bool m_humanReadable = false;
    size_t m_lastSize = 0;
};

}
