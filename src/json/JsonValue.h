#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/JsonNumber.h"

namespace montrelle {

class JsonValue;

using JsonArray = std::vector<JsonValue>;

// String keys to values. Members keep the order they were first set in; a
// key set again keeps its place and takes the new value, so a text with a
// repeated key reads as its last value.
class JsonObject {
public:
    using Member = std::pair<std::string, JsonValue>;
    using Members = std::vector<Member>;

    JsonObject() = default;
    JsonObject(std::initializer_list<Member> members);

    // Defined below, where the member type is complete.
    size_t size() const;
    bool empty() const;
    const Members& members() const { return m_members; }
    Members::const_iterator begin() const;
    Members::const_iterator end() const;

    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    void set(std::string key, JsonValue value);
    bool remove(std::string_view key);

    // The same keys with equal values, in any order.
    bool operator==(const JsonObject& other) const;

private:
    friend class JsonParser;
    friend class JsonValue;
    // Folds repeated keys after members were appended without a check.
    void removeDuplicateKeys();

    Members m_members;
};

enum class JsonKind { Null,
    Bool,
    Number,
    String,
    Array,
    Object };

// One JSON value: null, a boolean, a number, a string (UTF-8), an array or an
// object.
class JsonValue {
public:
    JsonValue() = default;
    JsonValue(std::nullptr_t) { }
    JsonValue(bool value)
        : m_storage(value)
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
        JsonValue(T value)
        : m_storage(std::signed_integral<T> ? JsonNumber(static_cast<int64_t>(value)) : JsonNumber(static_cast<uint64_t>(value)))
    {
    }
    JsonValue(double value)
        : m_storage(JsonNumber(value))
    {
    }
    JsonValue(JsonNumber value)
        : m_storage(std::move(value))
    {
    }
    JsonValue(std::string value)
        : m_storage(std::move(value))
    {
    }
    JsonValue(std::string_view value)
        : m_storage(std::string(value))
    {
    }
    JsonValue(const char* value)
        : m_storage(std::string(value))
    {
    }
    JsonValue(JsonArray value)
        : m_storage(std::move(value))
    {
    }
    JsonValue(JsonObject value)
        : m_storage(std::move(value))
    {
    }

    // Copies without a call per level, so values of any depth copy.
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&&) noexcept = default;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&&) noexcept = default;
    ~JsonValue();

    JsonKind kind() const { return static_cast<JsonKind>(m_storage.index()); }
    bool isNull() const { return kind() == JsonKind::Null; }

    // The value when it is of that kind, else null.
    const bool* boolean() const { return std::get_if<bool>(&m_storage); }
    const JsonNumber* number() const { return std::get_if<JsonNumber>(&m_storage); }
    const std::string* string() const { return std::get_if<std::string>(&m_storage); }
    std::string* string() { return std::get_if<std::string>(&m_storage); }
    const JsonArray* array() const { return std::get_if<JsonArray>(&m_storage); }
    JsonArray* array() { return std::get_if<JsonArray>(&m_storage); }
    const JsonObject* object() const { return std::get_if<JsonObject>(&m_storage); }
    JsonObject* object() { return std::get_if<JsonObject>(&m_storage); }

    // The member of an object, or null for a missing key or another kind.
    const JsonValue* find(std::string_view key) const;

    // Compares without a call per level, so values of any depth compare.
    bool operator==(const JsonValue& other) const;

private:
    bool hasNestedContainers() const;
    void moveNestedContainersInto(std::vector<JsonValue>& pending);

    // Counts the destructors running on this thread: it is the first member,
    // so it is destroyed after the value's children.
    struct DestructionLevel {
        DestructionLevel() = default;
        DestructionLevel(const DestructionLevel&) { }
        DestructionLevel& operator=(const DestructionLevel&) { return *this; }
        ~DestructionLevel();
        bool operator==(const DestructionLevel&) const { return true; }
    };

    [[no_unique_address]] DestructionLevel m_level;
    std::variant<std::nullptr_t, bool, JsonNumber, std::string, JsonArray, JsonObject> m_storage;
};

inline size_t JsonObject::size() const { return m_members.size(); }
inline bool JsonObject::empty() const { return m_members.empty(); }
inline JsonObject::Members::const_iterator JsonObject::begin() const { return m_members.begin(); }
inline JsonObject::Members::const_iterator JsonObject::end() const { return m_members.end(); }

}
