#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"
#include "platform/archive/PropertyList.h"

namespace montrelle {

// Reads archives in the platform's keyed-archive form, XML or binary. Files
// come from anywhere, so every value is checked before it is used: a class
// must be one the caller allowed (the value classes below are always
// understood), each key must hold the type asked for, references must stay in
// range and never loop, and rectangles must be finite. Any of these fails the
// whole decoding with an Error; nothing crashes or loops forever.
//
// A decodable class T gives
//     static constexpr std::string_view className = "...";
//     static ErrorOr<T> initWithCoder(KeyedUnarchiver&);
class KeyedUnarchiver {
public:
    static constexpr const char* kErrorDomain = "KeyedArchive";
    // The codes of its errors. A reader that says why a file cannot be
    // opened tells damage from a value past a ceiling, and from a class it
    // does not know.
    static constexpr int kNotAnArchive = 1;
    static constexpr int kDamaged = 2;
    static constexpr int kTooLarge = 3;
    static constexpr int kClassNotAllowed = 4;
    // An archive whose objects are referred to more often than any writer
    // does, refused before it costs time and memory out of all proportion.
    static constexpr int kOverShared = 5;
    // A keyed archive shares by reference: even one of many equal records
    // stands for a few dozen values per object it stores.
    static constexpr size_t kMaxValuesPerObject = 64;
    // The largest string or data a key may refer to: texts and data in the
    // records are paths, words and colour components, and anything near
    // this size is damage or an attack, not a collage.
    static constexpr size_t kMaxValueBytes = 1u << 20;

    static ErrorOr<KeyedUnarchiver> fromData(std::span<const uint8_t> bytes);
    static ErrorOr<KeyedUnarchiver> fromPropertyList(PropertyList archive);

    // The string, array, colour and data classes need no allowing.
    void allowClass(std::string className) { m_allowed.insert(std::move(className)); }

    // The key whose value the last error was about, empty if none was.
    const std::string& refusedKey() const { return m_refusedKey; }

    // Keys of the object being decoded. A missing key decodes to 0, NO, a
    // zero geometry or nil.
    bool containsValue(std::string_view key) const;
    ErrorOr<int32_t> decodeInt(std::string_view key);
    ErrorOr<bool> decodeBool(std::string_view key);
    ErrorOr<float> decodeFloat(std::string_view key);
    ErrorOr<double> decodeDouble(std::string_view key);
    ErrorOr<Rect> decodeRect(std::string_view key);
    ErrorOr<Point> decodePoint(std::string_view key);
    ErrorOr<Size> decodeSize(std::string_view key);
    ErrorOr<std::optional<std::string>> decodeString(std::string_view key);
    ErrorOr<std::optional<Color>> decodeColor(std::string_view key);
    ErrorOr<std::optional<PropertyList::Data>> decodeData(std::string_view key);

    template <typename T>
    ErrorOr<std::optional<T>> decodeObject(std::string_view key)
    {
        auto uid = MONTRELLE_TRY(referenceForKey(key));
        if (!uid)
            return std::optional<T> {};
        auto object = MONTRELLE_TRY(objectAt<T>(*uid));
        return std::optional<T>(std::move(object));
    }

    // An array of T (NSArray or NSMutableArray), whose elements are never nil.
    template <typename T>
    ErrorOr<std::optional<std::vector<T>>> decodeArray(std::string_view key)
    {
        auto uid = MONTRELLE_TRY(referenceForKey(key));
        if (!uid)
            return std::optional<std::vector<T>> {};
        auto array = MONTRELLE_TRY(arrayAt<T>(*uid));
        return std::optional<std::vector<T>>(std::move(array));
    }

    // The root object, which must be an array of T.
    template <typename T>
    ErrorOr<std::vector<T>> decodeRootArray()
    {
        auto root = MONTRELLE_TRY(rootReference());
        return arrayAt<T>(root);
    }

private:
    explicit KeyedUnarchiver(PropertyList archive);

    template <typename T>
    ErrorOr<std::vector<T>> arrayAt(uint64_t uid)
    {
        auto elements = MONTRELLE_TRY(arrayElements(uid));
        std::vector<T> result;
        result.reserve(elements.size());
        for (uint64_t element : elements) {
            auto object = objectAt<T>(element);
            if (object.isError()) {
                endObject();
                return object.error();
            }
            result.push_back(object.releaseValue());
        }
        endObject();
        return result;
    }

    template <typename T>
    ErrorOr<T> objectAt(uint64_t uid)
    {
        MONTRELLE_TRY(beginObject(uid, T::className));
        auto object = T::initWithCoder(*this);
        endObject();
        return object;
    }

    Error error(std::string message, int code = kDamaged) const;
    Error keyError(std::string_view key, std::string message, int code = kDamaged) const;
    const PropertyList* valueForKey(std::string_view key) const;
    ErrorOr<std::optional<uint64_t>> referenceForKey(std::string_view key);
    // The string or data a key refers to, or null for nil.
    ErrorOr<const PropertyList*> wrappedValue(std::string_view key, std::string_view wrapperClass,
        std::string_view wrapperKey, PropertyList::Type type);
    ErrorOr<std::vector<std::string>> classChainOf(uint64_t uid) const;
    ErrorOr<void> beginObject(uint64_t uid, std::string_view expectedClass);
    void endObject();
    ErrorOr<uint64_t> rootReference() const;
    // Opens the array object; the caller ends it.
    ErrorOr<std::vector<uint64_t>> arrayElements(uint64_t uid);
    ErrorOr<Color> colorAt(uint64_t uid);
    ErrorOr<double> number(std::string_view key, const PropertyList& value) const;

    const PropertyList::Array& objects() const;

    PropertyList m_archive;
    std::set<std::string, std::less<>> m_allowed;
    struct Open {
        uint64_t uid;
        std::string className;
    };
    std::vector<Open> m_open;
    std::vector<bool> m_isOpen;
    uint64_t m_budget = 0;
    mutable std::string m_refusedKey;
};

}
