#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"
#include "platform/archive/PropertyList.h"

namespace montrelle {

// Writes objects in the platform's keyed-archive form, so archives made here
// open where the platform's own unarchiver reads them and the other way
// round. An archivable class T gives
//     static constexpr std::string_view className = "...";
//     void encodeWithCoder(KeyedArchiver&) const;
// and is recorded with the class chain (className, "NSObject").
class KeyedArchiver {
public:
    KeyedArchiver();

    void encodeInt(int32_t value, std::string_view key);
    void encodeBool(bool value, std::string_view key);
    void encodeFloat(float value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    void encodeRect(const Rect& value, std::string_view key);
    void encodePoint(Point value, std::string_view key);
    void encodeSize(Size value, std::string_view key);
    // Object keys: nil is written as a reference to "$null".
    void encodeString(const std::optional<std::string>& value, std::string_view key);
    void encodeColor(const std::optional<Color>& value, std::string_view key);
    void encodeData(const std::optional<PropertyList::Data>& value, std::string_view key);
    void encodeNil(std::string_view key);

    template <typename T>
    void encodeObject(const T& object, std::string_view key)
    {
        set(key, objectReference(object));
    }
    template <typename T>
    void encodeArray(const std::vector<T>& objects, std::string_view key)
    {
        set(key, arrayReference(objects));
    }

    // A whole archive whose root object is an array of objects.
    template <typename T>
    static ErrorOr<std::vector<uint8_t>> archivedArray(const std::vector<T>& objects,
        PropertyList::Format format = PropertyList::Format::Binary)
    {
        KeyedArchiver archiver;
        return archiver.finish(archiver.arrayReference(objects), format);
    }

private:
    template <typename T>
    PropertyList::UID objectReference(const T& object)
    {
        PropertyList::UID uid = beginObject();
        object.encodeWithCoder(*this);
        endObject(uid, { std::string(T::className), "NSObject" });
        return uid;
    }
    template <typename T>
    PropertyList::UID arrayReference(const std::vector<T>& objects)
    {
        PropertyList::UID uid = beginObject();
        PropertyList::Array references;
        references.reserve(objects.size());
        for (const T& object : objects)
            references.emplace_back(objectReference(object));
        set("NS.objects", PropertyList(std::move(references)));
        endObject(uid, { "NSArray", "NSObject" });
        return uid;
    }

    void set(std::string_view key, PropertyList value);
    PropertyList::UID append(PropertyList object);
    PropertyList::UID beginObject();
    void endObject(PropertyList::UID uid, const std::vector<std::string>& classChain);
    PropertyList::UID classReference(const std::vector<std::string>& classChain);
    ErrorOr<std::vector<uint8_t>> finish(PropertyList::UID root, PropertyList::Format format);

    PropertyList::Array m_objects;
    std::vector<PropertyList::Dictionary> m_open;
    std::vector<std::pair<std::string, PropertyList::UID>> m_classes;
};

}
