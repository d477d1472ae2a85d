// Feeds arbitrary bytes to the property list reader and the keyed
// unarchiver: whatever the input, decoding must end in a value or an Error.
// The seeds in fuzz/corpus/keyed_unarchiver are archives of the objects
// below and of the saved records, binary and XML.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using namespace montrelle;

namespace {

// Matches any allowed class: every class chain ends in NSObject.
struct Anything {
    static constexpr std::string_view className = "NSObject";
    std::vector<Anything> items;
    std::shared_ptr<Anything> nested;

    static ErrorOr<Anything> initWithCoder(KeyedUnarchiver& coder)
    {
        (void)coder.containsValue("i");
        for (auto key : { "i", "index", "nfontSize", "ntype" })
            (void)coder.decodeInt(key);
        for (auto key : { "b", "isText", "isShadow" })
            (void)coder.decodeBool(key);
        for (auto key : { "f", "nvpRotation", "tsblur", "fangle" })
            (void)coder.decodeFloat(key);
        (void)coder.decodeDouble("d");
        for (auto key : { "r", "nvpRect", "nvpimgRect", "padrect" })
            (void)coder.decodeRect(key);
        (void)coder.decodePoint("p");
        (void)coder.decodePoint("offsetpt");
        (void)coder.decodeSize("s");
        (void)coder.decodeSize("pagesize");
        for (auto key : { "str", "imgfile", "textstring", "fontname" })
            (void)coder.decodeString(key);
        for (auto key : { "color", "textcolor", "textshadowcolor", "backgroundColor", "shadowcolor" })
            (void)coder.decodeColor(key);
        (void)coder.decodeData("data");
        Anything thing;
        auto nested = MONTRELLE_TRY(coder.decodeObject<Anything>("obj"));
        if (nested)
            thing.nested = std::make_shared<Anything>(std::move(*nested));
        auto items = MONTRELLE_TRY(coder.decodeArray<Anything>("arr"));
        if (items)
            thing.items = std::move(*items);
        return thing;
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    auto plist = PropertyList::read(bytes);
    if (plist.isError())
        return 0;
    // Whatever was read must write again.
    (void)plist->write(PropertyList::Format::Binary);
    auto unarchiver = KeyedUnarchiver::fromPropertyList(plist.releaseValue());
    if (unarchiver.isError())
        return 0;
    for (auto name : { "Thing", "NodeViewProperty", "CreatingCardProperty" })
        unarchiver->allowClass(name);
    (void)unarchiver->decodeRootArray<Anything>();
    return 0;
}
