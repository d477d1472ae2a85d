/*
 * Builds a keyed archive as a flat $objects array in which objects refer to each other by index
 * (UID). Slot 0 always holds "$null", so UID 0 means nil. A composite object is written between
 * beginObject and endObject. beginObject reserves its slot and opens a dictionary that the encode
 * calls fill. endObject attaches the class reference and stores the dictionary in the reserved
 * slot. These calls must nest strictly. finish wraps the objects with $version, $archiver and $top
 * and serialises them in the requested format.
 */
#include "platform/archive/KeyedArchiver.h"

namespace montrelle {

namespace {

// The platform's colour coding keeps components as text, alpha left out when
// opaque, ending in a NUL byte as the platform writes it.
PropertyList::Data componentBytes(const Color& color)
{
    // Components are joined with single spaces and followed by one NUL byte. An opaque RGB colour
    // gives its three components, while a translucent one also gives its alpha as the fourth.
    std::string text;
    int count = color.numberOfComponents();
    bool opaque = color.alpha() == 1.0;
    // For an opaque colour the last component, which holds alpha, is left out of the loop.
    for (int i = 0; i < count - (opaque ? 1 : 0); ++i) {
        if (!text.empty())
            text += ' ';
        text += formatNumber(color.component(i));
    }
    PropertyList::Data bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

}

KeyedArchiver::KeyedArchiver()
{
    // Slot 0 holds "$null" so that encodeNil can write every nil as UID 0.
    m_objects.emplace_back("$null");
}

void KeyedArchiver::set(std::string_view key, PropertyList value)
{
    // Keys always go into the innermost open object; setting a key with no object open is a usage
    // error.
    MONTRELLE_ASSERT(!m_open.empty(), "encoding a key outside an object");
    m_open.back().set(std::string(key), std::move(value));
}

PropertyList::UID KeyedArchiver::append(PropertyList object)
{
    m_objects.push_back(std::move(object));
    // The UID of an appended value is its index in $objects.
    return { m_objects.size() - 1 };
}

PropertyList::UID KeyedArchiver::beginObject()
{
    // The object's place comes before those of the objects it holds, as the
    // platform numbers them.
    PropertyList::UID uid = append(PropertyList());
    // The object is appended first and opened after, so its own slot comes before every slot its
    // keys append.
    m_open.emplace_back();
    return uid;
}

void KeyedArchiver::endObject(PropertyList::UID uid, const std::vector<std::string>& classChain)
{
    // Closes the innermost open object. endObject must pair with the most recent beginObject,
    // because it takes m_open.back() and files it under the uid it is given.
    PropertyList::Dictionary object = std::move(m_open.back());
    m_open.pop_back();
    // The first object of a class gets its class entry appended here, after its children, so that
    // entry takes a higher index than the object.
    object.set("$class", classReference(classChain));
    m_objects[uid.value] = PropertyList(std::move(object));
}

PropertyList::UID KeyedArchiver::classReference(const std::vector<std::string>& classChain)
{
    // Classes are matched by their first name only. Each name gets one entry, which every later
    // object of that class shares.
    for (const auto& [name, uid] : m_classes) {
        if (name == classChain.front())
            return uid;
    }
    PropertyList::Array classes(classChain.begin(), classChain.end());
    PropertyList::Dictionary entry;
    entry.set("$classname", classChain.front());
    entry.set("$classes", PropertyList(std::move(classes)));
    PropertyList::UID uid = append(PropertyList(std::move(entry)));
    m_classes.emplace_back(classChain.front(), uid);
    return uid;
}

void KeyedArchiver::encodeInt(int32_t value, std::string_view key)
{
    set(key, PropertyList(int64_t(value)));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key)
{
    set(key, PropertyList(value));
}

// A float is stored widened to double; decodeFloat narrows it back.
void KeyedArchiver::encodeFloat(float value, std::string_view key)
{
    set(key, PropertyList(double(value)));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key)
{
    set(key, PropertyList(value));
}

// Geometry is stored as its string form rather than as numbers; decodeRect, decodePoint and
// decodeSize parse the same strings.
void KeyedArchiver::encodeRect(const Rect& value, std::string_view key)
{
    set(key, PropertyList(stringFromRect(value)));
}

void KeyedArchiver::encodePoint(Point value, std::string_view key)
{
    set(key, PropertyList(stringFromPoint(value)));
}

void KeyedArchiver::encodeSize(Size value, std::string_view key)
{
    set(key, PropertyList(stringFromSize(value)));
}

// Nil is written as a reference to slot 0, the "$null" string.
void KeyedArchiver::encodeNil(std::string_view key)
{
    set(key, PropertyList(PropertyList::UID { 0 }));
}

void KeyedArchiver::encodeString(const std::optional<std::string>& value, std::string_view key)
{
    // Strings and data are appended as plain values in $objects and referenced by UID, not stored
    // inline in the object's dictionary.
    if (!value)
        return encodeNil(key);
    set(key, append(PropertyList(*value)));
}

void KeyedArchiver::encodeData(const std::optional<PropertyList::Data>& value, std::string_view key)
{
    if (!value)
        return encodeNil(key);
    set(key, append(PropertyList(*value)));
}

void KeyedArchiver::encodeColor(const std::optional<Color>& value, std::string_view key)
{
    if (!value)
        return encodeNil(key);
    // A colour is a full object. Its slot is reserved before its colour-space and component keys
    // are set, and it closes with the chain NSColor, NSObject.
    PropertyList::UID uid = beginObject();
    switch (value->space()) {
    case Color::Space::Gray:
        encodeInt(3, "NSColorSpace"); // calibrated white
        set("NSWhite", PropertyList(componentBytes(*value)));
        break;
    case Color::Space::RGB:
        encodeInt(1, "NSColorSpace"); // calibrated RGB
        set("NSRGB", PropertyList(componentBytes(*value)));
        break;
    case Color::Space::CMYK:
        encodeInt(5, "NSColorSpace"); // device CMYK
        set("NSCMYK", PropertyList(componentBytes(*value)));
        break;
    }
    endObject(uid, { "NSColor", "NSObject" });
    set(key, uid);
}

ErrorOr<std::vector<uint8_t>> KeyedArchiver::finish(PropertyList::UID root, PropertyList::Format format)
{
    PropertyList::Dictionary top;
    top.set("root", root);
    PropertyList::Dictionary archive;
    // The version and archiver name are exactly the values that KeyedUnarchiver::fromPropertyList
    // insists on.
    archive.set("$version", PropertyList(int64_t(100000)));
    archive.set("$archiver", "NSKeyedArchiver");
    archive.set("$top", PropertyList(std::move(top)));
    archive.set("$objects", PropertyList(std::move(m_objects)));
    // finish moves the object list out and empties it, so each archiver yields a single archive.
    m_objects.clear();
    return PropertyList(std::move(archive)).write(format);
}

}
