/*
 * Maps IANA charset names, such as those in a Content-Type header, to the numeric encodings
 * requests store, and converts bytes in one of those encodings to UTF-8 through iconv. A private
 * table links each number to the name iconv knows it by. An unknown name or number gives none
 * rather than a guess.
 */
#include "http/HttpTextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace montrelle::HttpTextEncoding {

namespace {

// One alias. Several names may map to one encoding: gbk and gb2312 both read as GB18030.
struct Entry {
    const char* iana;
    uint64_t encoding;
};

const Entry kNames[] = {
    { "us-ascii", ASCII }, { "ascii", ASCII }, { "utf-8", UTF8 }, { "utf8", UTF8 },
    { "iso-8859-1", ISOLatin1 }, { "latin1", ISOLatin1 }, { "iso_8859-1", ISOLatin1 },
    { "iso-8859-2", ISOLatin2 }, { "utf-16", Unicode }, { "utf-16be", UTF16BigEndian },
    { "utf-16le", UTF16LittleEndian }, { "windows-1250", WindowsCP1250 }, { "windows-1251", WindowsCP1251 },
    { "windows-1252", WindowsCP1252 }, { "windows-1253", WindowsCP1253 }, { "windows-1254", WindowsCP1254 },
    { "shift_jis", ShiftJIS }, { "euc-jp", EUCJapanese }, { "iso-2022-jp", ISO2022JP },
    { "koi8-r", KOI8R }, { "gb18030", GB18030 }, { "gbk", GB18030 }, { "gb2312", GB18030 },
    { "big5", Big5 }, { "euc-kr", EUCKR },
};

// The name iconv knows each encoding by. A number with no case here gives null, which decode
// reports as none.
const char* iconvName(uint64_t encoding)
{
    switch (encoding) {
    case ASCII: return "ASCII";
    case UTF8: return "UTF-8";
    case ISOLatin1: return "ISO-8859-1";
    case ISOLatin2: return "ISO-8859-2";
    case Unicode: return "UTF-16";
    case UTF16BigEndian: return "UTF-16BE";
    case UTF16LittleEndian: return "UTF-16LE";
    case WindowsCP1250: return "CP1250";
    case WindowsCP1251: return "CP1251";
    case WindowsCP1252: return "CP1252";
    case WindowsCP1253: return "CP1253";
    case WindowsCP1254: return "CP1254";
    case ShiftJIS: return "SHIFT_JIS";
    case EUCJapanese: return "EUC-JP";
    case ISO2022JP: return "ISO-2022-JP";
    case KOI8R: return "KOI8-R";
    case GB18030: return "GB18030";
    case Big5: return "BIG5";
    case EUCKR: return "EUC-KR";
    default: return nullptr;
    }
}

}

std::optional<uint64_t> encodingForIANACharSetName(std::string_view name)
{
    std::string key(name);
    // Matching ignores case: the name is lowered before the exact comparison with the table, whose
    // names are all lowercase.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Quoted names are legal in a Content-Type parameter.
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"')
        key = key.substr(1, key.size() - 2);
    // A linear scan, and the first exact match wins.
    for (const auto& entry : kNames) {
        if (key == entry.iana)
            return entry.encoding;
    }
    return std::nullopt;
}

std::optional<std::string> decode(std::string_view bytes, uint64_t encoding)
{
    const char* from = iconvName(encoding);
    if (!from)
        return std::nullopt;
    iconv_t cd = iconv_open("UTF-8", from);
    // iconv_open returns (iconv_t)-1 when it cannot convert between the two encodings.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    std::vector<char> buffer(16384);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    bool ok = true;
    // Empty input skips the loop and gives an empty string.
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        // Each pass fills at most 16 KiB of output. E2BIG only means that buffer is full, so what
        // it holds is appended and the loop goes on from where iconv stopped.
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
        // Any other error, such as an invalid or truncated sequence, fails the whole decode and
        // discards what was already converted.
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    // The descriptor is closed on both the success and the failure path before returning.
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

}
