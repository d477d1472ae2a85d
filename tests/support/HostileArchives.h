#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace montrelle::test {

// A binary property list from raw objects: each entry is one object's bytes,
// references one byte wide (so at most 256 objects), offsets `offsetWidth`
// bytes wide.
inline std::vector<uint8_t> binaryDocument(const std::vector<std::vector<uint8_t>>& objects, uint64_t top = 0, size_t offsetWidth = 2)
{
    std::vector<uint8_t> out { 'b', 'p', 'l', 'i', 's', 't', '0', '0' };
    std::vector<uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    uint64_t table = out.size();
    for (uint64_t off : offsets) {
        for (size_t i = offsetWidth; i-- > 0;)
            out.push_back(static_cast<uint8_t>(off >> (8 * i)));
    }
    std::vector<uint8_t> trailer(32, 0);
    trailer[6] = static_cast<uint8_t>(offsetWidth);
    trailer[7] = 1;
    auto put = [&](size_t at, uint64_t v) {
        for (int i = 7; i >= 0; --i, v >>= 8)
            trailer[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xFF);
    };
    put(8, objects.size());
    put(16, top);
    put(24, table);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// A binary string object of ASCII text.
inline std::vector<uint8_t> binaryString(const std::string& text)
{
    std::vector<uint8_t> object;
    if (text.size() < 15) {
        object.push_back(static_cast<uint8_t>(0x50 | text.size()));
    } else {
        object = { 0x5F, 0x10, static_cast<uint8_t>(text.size()) };
    }
    object.insert(object.end(), text.begin(), text.end());
    return object;
}

// A keyed archive whose root array refers to one NodeViewProperty object
// `references` times: a few dozen bytes of objects and one byte for each
// reference, since every element is the same UID object of the document.
// Read as a tree, each reference becomes a value of its own.
inline std::vector<uint8_t> sharedReferenceArchive(uint32_t references)
{
    std::vector<std::vector<uint8_t>> objects {
        { 0xD4, 1, 2, 3, 4, 5, 6, 7, 8 }, // 0: the archive's dictionary
        binaryString("$archiver"), binaryString("$version"), binaryString("$top"), binaryString("$objects"),
        binaryString("NSKeyedArchiver"), // 5
        { 0x12, 0x00, 0x01, 0x86, 0xA0 }, // 6: 100000
        { 0xD1, 9, 10 }, // 7: $top = { root: UID 1 }
        { 0xA5, 11, 12, 13, 14, 15 }, // 8: $objects
        binaryString("root"), // 9
        { 0x80, 1 }, // 10: UID 1
        binaryString("$null"), // 11
        { 0xD2, 16, 17, 18, 19 }, // 12: the root array { NS.objects: 18, $class: UID 2 }
        { 0xD2, 20, 21, 22, 23 }, // 13: { $classname: NSArray, $classes: [NSArray] }
        { 0xD1, 17, 25 }, // 14: the record { $class: UID 4 }
        { 0xD2, 20, 21, 26, 27 }, // 15: { $classname: NodeViewProperty, $classes: [NodeViewProperty] }
        binaryString("NS.objects"), // 16
        binaryString("$class"), // 17
        {}, // 18: the elements, made below
        { 0x80, 2 }, // 19: UID 2
        binaryString("$classname"), // 20
        binaryString("$classes"), // 21
        binaryString("NSArray"), // 22
        { 0xA1, 22 }, // 23
        { 0x80, 3 }, // 24: UID 3, the record, every element of the array
        { 0x80, 4 }, // 25: UID 4
        binaryString("NodeViewProperty"), // 26
        { 0xA1, 26 }, // 27
    };
    std::vector<uint8_t>& elements = objects[18];
    elements = { 0xAF, 0x12, static_cast<uint8_t>(references >> 24), static_cast<uint8_t>(references >> 16),
        static_cast<uint8_t>(references >> 8), static_cast<uint8_t>(references) };
    elements.resize(elements.size() + references, 24);
    return binaryDocument(objects, 0, 4);
}

}
