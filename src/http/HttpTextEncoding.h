#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace montrelle::HttpTextEncoding {

// Text encodings by the numbers requests store (`responseEncoding`,
// `defaultResponseEncoding`): the numbers saved settings and callers use.
enum : uint64_t {
    ASCII = 1,
    UTF8 = 4,
    ISOLatin1 = 5,
    ISOLatin2 = 9,
    Unicode = 10,
    WindowsCP1251 = 11,
    WindowsCP1252 = 12,
    WindowsCP1253 = 13,
    WindowsCP1254 = 14,
    WindowsCP1250 = 15,
    ShiftJIS = 8,
    EUCJapanese = 3,
    ISO2022JP = 21,
    UTF16BigEndian = 0x90000100,
    UTF16LittleEndian = 0x94000100,
    KOI8R = 0x80000a02,
    GB18030 = 0x80000632,
    Big5 = 0x80000a03,
    EUCKR = 0x80000940,
};

// The encoding an IANA charset name stands for; none for a name we do not
// know.
std::optional<uint64_t> encodingForIANACharSetName(std::string_view name);

// The bytes as UTF-8 text; none when they are not valid in that encoding or
// the encoding is unknown.
std::optional<std::string> decode(std::string_view bytes, uint64_t encoding);

}
