/*
 * Reads keyed archives back, checking each value before use so that damaged input becomes an
 * Error. fromData parses the bytes with a cap on shared values, then fromPropertyList checks the
 * envelope. Decoding then works on a stack of open objects. beginObject checks a reference, its
 * class and the allowed-class list, then pushes the object. The decode methods read keys of the
 * innermost open object, and endObject pops it. m_isOpen rejects reference cycles, and m_budget
 * bounds how many objects are opened in total.
 */
#include "platform/archive/KeyedUnarchiver.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace montrelle {

namespace {

constexpr const char* kDomain = KeyedUnarchiver::kErrorDomain;
// Geometry and colours are a few numbers each; anything near these sizes is
// damage or an attack.
constexpr size_t kMaxGeometryText = 256;
// Colour component text is a few numbers, so anything longer than this is refused before parsing.
constexpr size_t kMaxColorBytes = 256;

// A linear search, which is enough for the two-name lists below.
bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (auto n : names) {
        if (n == name)
            return true;
    }
    return false;
}

// Both the plain and the mutable spellings count as built in, so neither ever needs to be on the
// allowed list.
const std::initializer_list<std::string_view> kStringClasses { "NSString", "NSMutableString" };
const std::initializer_list<std::string_view> kArrayClasses { "NSArray", "NSMutableArray" };
const std::initializer_list<std::string_view> kDataClasses { "NSData", "NSMutableData" };

std::string describe(const PropertyList& value)
{
    // Yields phrases such as "a <type name>" for error messages.
    return std::string("a ") + PropertyList::typeName(value.type());
}

}

KeyedUnarchiver::KeyedUnarchiver(PropertyList archive)
    : m_archive(std::move(archive))
{
}

ErrorOr<KeyedUnarchiver> KeyedUnarchiver::fromData(std::span<const uint8_t> bytes)
{
    // With the per-object node limit, a heavily shared plist fails with kTooManyValues. That case
    // is reported as kOverShared rather than "not an archive", and the parse error is kept as the
    // underlying cause.
    PropertyList::Limits limits;
    limits.maxNodesPerObject = kMaxValuesPerObject;
    auto plist = PropertyList::read(bytes, limits);
    if (plist.isError()) {
        bool overShared = plist.error().code == PropertyList::kTooManyValues;
        return Error(kDomain, overShared ? kOverShared : kNotAnArchive,
            overShared ? "The keyed archive refers to its objects more often than any archive does." : "The data is not a keyed archive.",
            std::make_shared<Error>(plist.error()));
    }
    return fromPropertyList(plist.releaseValue());
}

ErrorOr<KeyedUnarchiver> KeyedUnarchiver::fromPropertyList(PropertyList archive)
{
    // Each envelope check below fails with code 1 and names the part that is wrong. All of them
    // pass before an unarchiver exists, so later code reads $objects, $top and root without
    // checking them again.
    auto bad = [](std::string what) { return Error(kDomain, 1, "The data is not a keyed archive: " + what + "."); };
    if (!archive.isDictionary())
        return bad("its root is " + describe(archive) + ", not a dictionary");
    const PropertyList* archiver = archive.find("$archiver");
    if (!archiver || !archiver->isString() || archiver->string() != "NSKeyedArchiver")
        return bad("\"$archiver\" is not \"NSKeyedArchiver\"");
    const PropertyList* version = archive.find("$version");
    if (!version || !version->isInteger() || version->integer() != 100000)
        return bad("\"$version\" is not 100000");
    const PropertyList* objects = archive.find("$objects");
    if (!objects || !objects->isArray() || objects->array().empty())
        return bad("\"$objects\" is missing or empty");
    // $objects must begin with "$null", so that reading UID 0 as nil matches what the archiver
    // wrote.
    const PropertyList& null = objects->array().front();
    if (!null.isString() || null.string() != "$null")
        return bad("\"$objects\" does not start with \"$null\"");
    const PropertyList* top = archive.find("$top");
    const PropertyList* root = top ? top->find("root") : nullptr;
    if (!root || !root->isUID())
        return bad("\"$top\" has no \"root\" reference");
    KeyedUnarchiver unarchiver(std::move(archive));
    size_t count = unarchiver.objects().size();
    // One open flag per object, all clear at first; beginObject sets a flag and endObject clears
    // it.
    unarchiver.m_isOpen.assign(count, false);
    // Shared references are legitimate, but each object decodes at most a few
    // times; this bound keeps a file that shares one object everywhere from
    // costing time exponential in its size.
    unarchiver.m_budget = uint64_t(count) * 8 + 64;
    return unarchiver;
}

const PropertyList::Array& KeyedUnarchiver::objects() const
{
    // Relies on fromPropertyList having checked that $objects is present and is a non-empty array.
    return m_archive.find("$objects")->array();
}

Error KeyedUnarchiver::error(std::string message, int code) const
{
    std::string where;
    // Names the innermost open class, such as " (in NSColor)", so a nested failure says where it
    // happened.
    if (!m_open.empty())
        where = " (in " + m_open.back().className + ")";
    return Error(kDomain, code, "The keyed archive cannot be decoded" + where + ": " + message + ".");
}

Error KeyedUnarchiver::keyError(std::string_view key, std::string message, int code) const
{
    // Records the refused key for later inspection. keyError is const, so the member must be
    // assignable from const methods.
    m_refusedKey = key;
    return error("\"" + std::string(key) + "\" " + message, code);
}

const PropertyList* KeyedUnarchiver::valueForKey(std::string_view key) const
{
    // With no object open there are no keys, so every decoder sees its key as absent and returns
    // its default.
    if (m_open.empty())
        return nullptr;
    return objects()[m_open.back().uid].find(key);
}

bool KeyedUnarchiver::containsValue(std::string_view key) const
{
    return valueForKey(key) != nullptr;
}

ErrorOr<std::optional<uint64_t>> KeyedUnarchiver::referenceForKey(std::string_view key)
{
    const PropertyList* value = valueForKey(key);
    // An absent key and a reference to slot 0 both give an empty optional. A value that is not a
    // UID, or an index past the end, is an error.
    if (!value)
        return std::optional<uint64_t> {};
    if (!value->isUID())
        return keyError(key, "holds " + describe(*value) + " where an object reference belongs");
    uint64_t uid = value->uid().value;
    if (uid >= objects().size())
        return keyError(key, "refers to object " + std::to_string(uid) + ", past the end of the archive");
    if (uid == 0)
        return std::optional<uint64_t> {};
    return std::optional<uint64_t>(uid);
}

ErrorOr<std::vector<std::string>> KeyedUnarchiver::classChainOf(uint64_t uid) const
{
    // The chain starts with $classname, followed by the $classes strings other than that name. A
    // missing or non-array $classes leaves only the name. For example, NSMutableArray with
    // $classes [NSMutableArray, NSArray, NSObject] gives NSMutableArray, NSArray, NSObject.
    const PropertyList& object = objects()[uid];
    const PropertyList* classRef = object.find("$class");
    if (!classRef || !classRef->isUID() || classRef->uid().value >= objects().size())
        return error("object " + std::to_string(uid) + " has no valid \"$class\"");
    const PropertyList& entry = objects()[classRef->uid().value];
    const PropertyList* name = entry.find("$classname");
    if (!name || !name->isString())
        return error("object " + std::to_string(uid) + " has a class entry without \"$classname\"");
    std::vector<std::string> chain { name->string() };
    if (const PropertyList* classes = entry.find("$classes"); classes && classes->isArray()) {
        for (const auto& c : classes->array()) {
            if (c.isString() && c.string() != name->string())
                chain.push_back(c.string());
        }
    }
    return chain;
}

ErrorOr<void> KeyedUnarchiver::beginObject(uint64_t uid, std::string_view expectedClass)
{
    // The checks run in order: range, cycle, budget, dictionary shape, class chain, allowed list,
    // expected class. The object is marked open and pushed only after all of them pass.
    if (uid == 0 || uid >= objects().size())
        return error("reference " + std::to_string(uid) + " is out of range");
    if (m_isOpen[uid])
        return error("object " + std::to_string(uid) + " contains itself (a reference cycle)");
    // The budget is spent before the later checks, so an object that then fails still uses up one
    // unit.
    if (m_budget == 0)
        return error("objects are shared more often than a real archive does", kOverShared);
    --m_budget;
    if (!objects()[uid].isDictionary())
        return error("object " + std::to_string(uid) + " is " + describe(objects()[uid]) + ", not " + std::string(expectedClass));
    auto chain = MONTRELLE_TRY(classChainOf(uid));
    const std::string& name = chain.front();
    // Only the first name decides whether a class is allowed. Strings, arrays, data and colours
    // skip the allowed list.
    bool builtIn = isOneOf(name, kStringClasses) || isOneOf(name, kArrayClasses) || isOneOf(name, kDataClasses)
        || name == "NSColor";
    if (!builtIn && !m_allowed.contains(name))
        return error("class \"" + name + "\" is not allowed here", kClassNotAllowed);
    bool matches = false;
    // The expected class may appear anywhere in the chain, so a subclass recorded with its
    // superclasses matches.
    for (const auto& c : chain)
        matches = matches || c == expectedClass;
    if (!matches)
        return error("object " + std::to_string(uid) + " is a " + name + ", not a " + std::string(expectedClass));
    m_isOpen[uid] = true;
    m_open.push_back({ uid, name });
    return {};
}

void KeyedUnarchiver::endObject()
{
    MONTRELLE_ASSERT(!m_open.empty(), "endObject without an open object");
    // Clearing the flag lets the same object be opened again through another reference; only the
    // budget bounds that.
    m_isOpen[m_open.back().uid] = false;
    m_open.pop_back();
}

ErrorOr<double> KeyedUnarchiver::number(std::string_view key, const PropertyList& value) const
{
    // Integers, finite reals and booleans all read as numbers, with true as 1.0; any other type is
    // an error naming the key.
    switch (value.type()) {
    case PropertyList::Type::Integer:
        return double(value.integer());
    case PropertyList::Type::Real:
        if (!std::isfinite(value.real()))
            return keyError(key, "is not a finite number");
        return value.real();
    case PropertyList::Type::Boolean:
        return value.boolean() ? 1.0 : 0.0;
    default:
        return keyError(key, "holds " + describe(value) + " where a number belongs");
    }
}

ErrorOr<int32_t> KeyedUnarchiver::decodeInt(std::string_view key)
{
    const PropertyList* value = valueForKey(key);
    // An absent key decodes as 0, just as decodeBool gives false and decodeDouble gives 0.0.
    if (!value)
        return 0;
    if (value->isInteger()) {
        int64_t v = value->integer();
        // An integer value must fit int32 exactly; it is never wrapped.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return keyError(key, "holds " + std::to_string(v) + ", out of the range of a 32-bit integer");
        return static_cast<int32_t>(v);
    }
    auto v = MONTRELLE_TRY(number(key, *value));
    // A real or boolean is checked against the half-open range [-2^31, 2^31) and then truncated
    // toward zero. So 2147483647.9 gives 2147483647, while 2147483648.0 is refused.
    if (v < -2147483648.0 || v >= 2147483648.0)
        return keyError(key, "is out of the range of a 32-bit integer");
    return static_cast<int32_t>(v);
}

ErrorOr<bool> KeyedUnarchiver::decodeBool(std::string_view key)
{
    const PropertyList* value = valueForKey(key);
    if (!value)
        return false;
    if (value->isBoolean())
        return value->boolean();
    // An integer counts as a boolean, with non-zero meaning true; a real does not count.
    if (value->isInteger())
        return value->integer() != 0;
    return keyError(key, "holds " + describe(*value) + " where a boolean belongs");
}

ErrorOr<double> KeyedUnarchiver::decodeDouble(std::string_view key)
{
    const PropertyList* value = valueForKey(key);
    if (!value)
        return 0.0;
    return number(key, *value);
}

ErrorOr<float> KeyedUnarchiver::decodeFloat(std::string_view key)
{
    auto v = MONTRELLE_TRY(decodeDouble(key));
    // Only a magnitude beyond float's largest finite value is refused. Smaller values are narrowed
    // by the cast and may lose precision.
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        return keyError(key, "is out of the range of a 32-bit float");
    return static_cast<float>(v);
}

namespace {

// Shared by the three geometry decoders. An absent key gives a default-made value. Otherwise the
// string is length-capped before parsing, and the parsed result must be finite.
template <typename T, typename Fail>
ErrorOr<T> geometry(const PropertyList* value, T (*parse)(std::string_view), bool (*finite)(const T&), Fail fail)
{
    if (!value)
        return T {};
    if (!value->isString())
        return fail("holds " + describe(*value) + " where a geometry string belongs");
    if (value->string().size() > kMaxGeometryText)
        return fail("holds a geometry string too long to be one");
    T result = parse(value->string());
    if (!finite(result))
        return fail("holds a geometry that is not finite");
    return result;
}

}

ErrorOr<Rect> KeyedUnarchiver::decodeRect(std::string_view key)
{
    return geometry<Rect>(
        valueForKey(key), rectFromString, [](const Rect& r) { return r.isFinite(); },
        [&](std::string m) { return keyError(key, std::move(m)); });
}

ErrorOr<Point> KeyedUnarchiver::decodePoint(std::string_view key)
{
    return geometry<Point>(
        valueForKey(key), pointFromString,
        [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); },
        [&](std::string m) { return keyError(key, std::move(m)); });
}

ErrorOr<Size> KeyedUnarchiver::decodeSize(std::string_view key)
{
    return geometry<Size>(
        valueForKey(key), sizeFromString,
        [](const Size& s) { return std::isfinite(s.width) && std::isfinite(s.height); },
        [&](std::string m) { return keyError(key, std::move(m)); });
}

ErrorOr<const PropertyList*> KeyedUnarchiver::wrappedValue(std::string_view key, std::string_view wrapperClass,
    std::string_view wrapperKey, PropertyList::Type type)
{
    // A nil or absent reference gives a null pointer, which the callers turn into std::nullopt.
    auto uid = MONTRELLE_TRY(referenceForKey(key));
    if (!uid)
        return nullptr;
    // Immutable values stand in $objects as themselves, mutable ones inside
    // an object of their class.
    const PropertyList* value = &objects()[*uid];
    // A wrapper dictionary is opened only to check its class and read the wrapped key, then closed
    // at once. The returned pointer still points into the archive this unarchiver owns.
    if (value->isDictionary()) {
        MONTRELLE_TRY(beginObject(*uid, wrapperClass));
        value = value->find(wrapperKey);
        endObject();
        if (!value)
            return keyError(key, "refers to a " + std::string(wrapperClass) + " without \"" + std::string(wrapperKey) + "\"");
    }
    // The wrapped value must have exactly the requested type; a Data where a String belongs is
    // refused.
    if (value->type() != type)
        return keyError(key, "refers to " + describe(*value) + " where " + std::string(wrapperClass) + " belongs");
    // The two callers pass String or Data, so the size comes from whichever of those the type
    // names.
    size_t size = type == PropertyList::Type::String ? value->string().size() : value->data().size();
    if (size > kMaxValueBytes)
        return keyError(key, "refers to a value larger than allowed", kTooLarge);
    return value;
}

ErrorOr<std::optional<std::string>> KeyedUnarchiver::decodeString(std::string_view key)
{
    auto value = MONTRELLE_TRY(wrappedValue(key, "NSString", "NS.string", PropertyList::Type::String));
    // The string is copied out of the archive, so the result outlives the unarchiver.
    return value ? std::optional<std::string>(value->string()) : std::nullopt;
}

ErrorOr<std::optional<PropertyList::Data>> KeyedUnarchiver::decodeData(std::string_view key)
{
    auto value = MONTRELLE_TRY(wrappedValue(key, "NSData", "NS.data", PropertyList::Type::Data));
    return value ? std::optional<PropertyList::Data>(value->data()) : std::nullopt;
}

ErrorOr<std::optional<Color>> KeyedUnarchiver::decodeColor(std::string_view key)
{
    auto uid = MONTRELLE_TRY(referenceForKey(key));
    if (!uid)
        return std::optional<Color> {};
    // A colour is always a full object, so it goes through colorAt rather than wrappedValue.
    auto color = MONTRELLE_TRY(colorAt(*uid));
    return std::optional<Color>(color);
}

ErrorOr<Color> KeyedUnarchiver::colorAt(uint64_t uid)
{
    // The colour object stays open for the whole decode, so its keys are read from it. After a
    // successful beginObject, every return passes through finish, which closes the object again.
    MONTRELLE_TRY(beginObject(uid, "NSColor"));
    // Parses numbers separated by spaces, tabs, newlines or NULs from the data bytes. For example,
    // the text "0.2 0.4 0.6" followed by a NUL gives three values. A token from_chars cannot read,
    // or a value that is not finite, fails, and the count must lie in [least, most].
    auto components = [this](std::string_view key, size_t least, size_t most) -> ErrorOr<std::vector<double>> {
        const PropertyList* value = valueForKey(key);
        if (!value || !value->isData() || value->data().size() > kMaxColorBytes)
            return keyError(key, "is missing or is not the platform's component bytes");
        std::string_view text(reinterpret_cast<const char*>(value->data().data()), value->data().size());
        std::vector<double> values;
        size_t at = 0;
        while (at < text.size()) {
            char c = text[at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\0') {
                ++at;
                continue;
            }
            double v = 0;
            auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
            if (ec != std::errc() || !std::isfinite(v))
                return keyError(key, "holds something other than colour components");
            values.push_back(v);
            // from_chars stops at the first character it cannot use, so scanning resumes there.
            at = static_cast<size_t>(end - text.data());
        }
        if (values.size() < least || values.size() > most)
            return keyError(key, "holds " + std::to_string(values.size()) + " colour components");
        return values;
    };
    auto finish = [this](ErrorOr<Color> c) {
        endObject();
        return c;
    };
    auto space = decodeInt("NSColorSpace");
    if (space.isError())
        return finish(space.error());
    // Codes 1 and 2 read NSRGB, 3 and 4 read NSWhite, and 5 reads NSCMYK. In each case a missing
    // alpha component defaults to 1.0.
    switch (*space) {
    case 1:
    case 2: {
        auto c = components("NSRGB", 3, 4);
        if (c.isError())
            return finish(c.error());
        auto& v = *c;
        // For example, components 1, 0, 0 give an opaque RGB colour; a fourth component becomes
        // its alpha.
        return finish(Color::rgb(v[0], v[1], v[2], v.size() > 3 ? v[3] : 1.0));
    }
    case 3:
    case 4: {
        auto c = components("NSWhite", 1, 2);
        if (c.isError())
            return finish(c.error());
        auto& v = *c;
        return finish(Color::gray(v[0], v.size() > 1 ? v[1] : 1.0));
    }
    case 5: {
        auto c = components("NSCMYK", 4, 5);
        if (c.isError())
            return finish(c.error());
        auto& v = *c;
        return finish(Color::cmyk(v[0], v[1], v[2], v[3], v.size() > 4 ? v[4] : 1.0));
    }
    case 6: {
        // A named catalogue colour carries the colour it stands for.
        auto fallback = referenceForKey("NSColor");
        if (fallback.isError())
            return finish(fallback.error());
        if (!*fallback)
            return finish(keyError("NSColor", "is missing from a catalogue colour"));
        return finish(colorAt(**fallback));
    }
    default:
        return finish(error("colour space " + std::to_string(*space) + " is not supported"));
    }
}

ErrorOr<uint64_t> KeyedUnarchiver::rootReference() const
{
    // fromPropertyList has already checked that $top holds a root UID, so these lookups can be
    // dereferenced; only the range and nil remain to check.
    uint64_t root = m_archive.find("$top")->find("root")->uid().value;
    if (root == 0 || root >= objects().size())
        return error("the root reference " + std::to_string(root) + " is out of range or nil");
    return root;
}

ErrorOr<std::vector<uint64_t>> KeyedUnarchiver::arrayElements(uint64_t uid)
{
    MONTRELLE_TRY(beginObject(uid, "NSArray"));
    const PropertyList* elements = valueForKey("NS.objects");
    std::vector<uint64_t> uids;
    if (!elements || !elements->isArray()) {
        endObject();
        return error("an array has no \"NS.objects\"");
    }
    uids.reserve(elements->array().size());
    for (const auto& element : elements->array()) {
        // Each element must be a non-nil reference within range. The referenced objects are only
        // listed here, not opened.
        if (!element.isUID() || element.uid().value == 0 || element.uid().value >= objects().size()) {
            // The error is built before endObject, so its message still names the open NSArray.
            auto failure = error("an array element is not a valid object reference");
            endObject();
            return failure;
        }
        uids.push_back(element.uid().value);
    }
    return uids;
}

}
