#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

// One value of the platform's property lists: the collections saved files,
// keyed archives and the user defaults are made of. Dictionaries keep their
// keys in the order they were set, as files written elsewhere have them.
class PropertyList {
public:
    enum class Type { Dictionary,
        Array,
        String,
        Data,
        Integer,
        Real,
        Boolean,
        Date,
        UID };
    enum class Format { XML,
        Binary };

    // A key given twice keeps the first place and the last value.
    class Dictionary {
    public:
        size_t size() const { return m_entries.size(); }
        bool empty() const { return m_entries.empty(); }
        const PropertyList* find(std::string_view key) const;
        PropertyList* find(std::string_view key);
        void set(std::string key, PropertyList value);
        bool remove(std::string_view key);
        // Builds from entries as read from a file, in linear time however
        // many keys repeat.
        static Dictionary fromEntries(std::vector<std::pair<std::string, PropertyList>> entries);
        // Takes the entries out, in order, leaving the dictionary empty.
        std::vector<std::pair<std::string, PropertyList>> takeEntries() { return std::exchange(m_entries, {}); }
        auto begin() const { return m_entries.begin(); }
        auto end() const { return m_entries.end(); }
        bool operator==(const Dictionary& other) const { return m_entries == other.m_entries; }

    private:
        std::vector<std::pair<std::string, PropertyList>> m_entries;
    };
    using Array = std::vector<PropertyList>;
    using Data = std::vector<uint8_t>;
    struct UID {
        uint64_t value = 0;
        bool operator==(const UID&) const = default;
    };
    // Seconds since 2001-01-01 00:00:00 UTC, the platform's reference date.
    struct Date {
        // The reference date in Unix time, where our clock counts from.
        static constexpr double kUnixTimeOfReference = 978307200.0;
        // The files hold a date as whole seconds in 32 bits.
        static constexpr double kLimitSeconds = 2147483647.0;

        double seconds = 0;
        bool operator==(const Date&) const = default;

        static Date fromUnixTime(double unixTime) { return { unixTime - kUnixTimeOfReference }; }
        double unixTime() const { return seconds + kUnixTimeOfReference; }
    };

    // Limits a reader holds every document to: hostile files must not make
    // libplist recurse without end, nor expand shared references into more
    // nodes than memory holds. A depth past 1024 counts as 1024: the tree
    // libplist builds is freed recursively.
    struct Limits {
        size_t maxBytes = 64u << 20;
        size_t maxDepth = 256;
        size_t maxNodes = 4u << 20;
        // When set, a binary document may stand for at most this many
        // values for each object it stores, past a first kFreeValues: for
        // documents whose writers never repeat a reference in bulk, it
        // refuses one that does before libplist copies anything.
        size_t maxNodesPerObject = 0;
        static constexpr size_t kFreeValues = 1u << 16;
    };
    // The error code of a document refused for the values it stands for
    // (past maxNodes or maxNodesPerObject), rather than for damage.
    static constexpr int kTooManyValues = 3;

    PropertyList() = default; // an empty dictionary
    PropertyList(Dictionary v);
    PropertyList(Array v);
    PropertyList(std::string v);
    PropertyList(const char* v);
    PropertyList(Data v);
    PropertyList(int64_t v);
    PropertyList(int v);
    PropertyList(double v);
    PropertyList(bool v);
    PropertyList(Date v);
    PropertyList(UID v);

    Type type() const;
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isArray() const { return type() == Type::Array; }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isDate() const { return type() == Type::Date; }
    bool isUID() const { return type() == Type::UID; }

    // Each asserts the type; check it first.
    const Dictionary& dictionary() const;
    Dictionary& dictionary();
    const Array& array() const;
    Array& array();
    const std::string& string() const;
    const Data& data() const;
    int64_t integer() const;
    double real() const;
    bool boolean() const;
    Date date() const;
    UID uid() const;

    // The value under key of a dictionary; null for other types or a missing key.
    const PropertyList* find(std::string_view key) const;

    static const char* typeName(Type type);

    // Reads either format, told apart by the binary header.
    static ErrorOr<PropertyList> read(std::span<const uint8_t> bytes, const Limits& limits);
    static ErrorOr<PropertyList> read(std::span<const uint8_t> bytes) { return read(bytes, Limits {}); }
    static ErrorOr<PropertyList> readXML(std::span<const uint8_t> bytes, const Limits& limits);
    static ErrorOr<PropertyList> readBinary(std::span<const uint8_t> bytes, const Limits& limits);

    ErrorOr<std::vector<uint8_t>> write(Format format) const&;
    // The same bytes, the list let go as it is written: a large archive is
    // not held twice over, in our form and in libplist's.
    ErrorOr<std::vector<uint8_t>> write(Format format) &&;

    bool operator==(const PropertyList& other) const { return m_value == other.m_value; }

private:
    // libplist's own node, given whole to its writer, then freed.
    static ErrorOr<std::vector<uint8_t>> writeNode(void* node, Format format);

    std::variant<Dictionary, Array, std::string, Data, int64_t, double, bool, Date, UID> m_value;
};

}
