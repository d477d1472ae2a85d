/*
 * Maps charset names to an encoding holding a canonical IANA name and the name iconv opens, and
 * converts text through iconv. fromIANAName cleans the name, rejects characters outside the IANA
 * set, looks it up in kKnown by preferred name or alias, and otherwise keeps any name iconv can
 * open. decode and encode share convert and differ only in which name is the target and which the
 * source.
 */
#include "platform/core/TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

#include "platform/core/AsciiText.h"
#include "platform/core/SystemError.h"

namespace montrelle {

namespace {

struct KnownEncoding {
    const char* ianaName;
    const char* iconvName;
    const char* aliases; // space-separated, lower case
};

// The names web servers actually send, mapped to one preferred name each so
// that aliases compare equal. Other names iconv knows are taken as given.
constexpr KnownEncoding kKnown[] = {
    { "utf-8", "UTF-8", "utf8 unicode-1-1-utf-8" },
    { "us-ascii", "ASCII", "ascii ansi_x3.4-1968 iso646-us us" },
    { "iso-8859-1", "ISO-8859-1", "iso8859-1 iso_8859-1 latin1 l1 iso-ir-100 cp819 ibm819" },
    { "iso-8859-2", "ISO-8859-2", "iso8859-2 latin2 l2" },
    { "iso-8859-15", "ISO-8859-15", "iso8859-15 latin-9 latin9" },
    { "windows-1250", "CP1250", "cp1250 x-cp1250" },
    { "windows-1251", "CP1251", "cp1251 x-cp1251" },
    { "windows-1252", "CP1252", "cp1252 x-cp1252" },
    { "shift_jis", "SHIFT_JIS", "shift-jis sjis ms_kanji csshiftjis x-sjis" },
    { "windows-31j", "CP932", "cp932 ms932" },
    { "euc-jp", "EUC-JP", "eucjp x-euc-jp" },
    { "iso-2022-jp", "ISO-2022-JP", "csiso2022jp" },
    { "euc-kr", "EUC-KR", "euckr" },
    { "gb2312", "GB2312", "csgb2312" },
    { "gbk", "GBK", "cp936" },
    { "gb18030", "GB18030", "" },
    { "big5", "BIG5", "csbig5 big5-hkscs" },
    { "koi8-r", "KOI8-R", "cskoi8r" },
    { "utf-16", "UTF-16", "utf16" },
    { "utf-16be", "UTF-16BE", "" },
    { "utf-16le", "UTF-16LE", "" },
    { "macintosh", "MACINTOSH", "mac csmacintosh x-mac-roman" },
};

bool hasAlias(std::string_view aliases, std::string_view name)
{
    // Splits on single spaces; an empty list never matches, as the loop is skipped. Example:
    // "unicode-1-1-utf-8" against "utf8 unicode-1-1-utf-8" fails the first word and matches the
    // second.
    while (!aliases.empty()) {
        size_t end = aliases.find(' ');
        if (aliases.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        aliases.remove_prefix(end + 1);
    }
    return false;
}

bool iconvKnows(const std::string& name)
{
    // A converter is opened only to learn whether iconv accepts the name, then closed at once.
    iconv_t probe = iconv_open("UTF-8", name.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(probe);
    return true;
}

}

TextEncoding::TextEncoding(std::string ianaName, std::string iconvName)
    : m_ianaName(std::move(ianaName))
    , m_iconvName(std::move(iconvName))
{
}

TextEncoding TextEncoding::utf8()
{
    return TextEncoding("utf-8", "UTF-8");
}

TextEncoding TextEncoding::isoLatin1()
{
    return TextEncoding("iso-8859-1", "ISO-8859-1");
}

std::optional<TextEncoding> TextEncoding::fromIANAName(std::string_view name)
{
    name = trimmedWhitespace(name);
    // One matching pair of quotes is stripped, so 'utf-8' in single quotes becomes utf-8;
    // unmatched quotes stay and fail the character check below.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    // IANA names use these characters only; anything else ("//TRANSLIT" and
    // such iconv suffixes included) must not reach iconv.
    bool plain = !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    });
    if (!plain)
        return std::nullopt;
    // Lower-casing makes the table lookup case-blind: "Latin1" becomes "latin1", an alias of
    // iso-8859-1.
    std::string lower = asciiLowercase(name);
    for (const KnownEncoding& known : kKnown) {
        if (lower == known.ianaName || hasAlias(known.aliases, lower))
            return TextEncoding(known.ianaName, known.iconvName);
    }
    if (!iconvKnows(lower))
        return std::nullopt;
    // A name outside the table keeps its lower-case spelling as both names, so two different names
    // for one such encoding compare unequal.
    return TextEncoding(lower, lower);
}

ErrorOr<std::string> TextEncoding::decode(std::string_view bytes) const
{
    return convert(bytes, "UTF-8", m_iconvName.c_str());
}

ErrorOr<std::string> TextEncoding::encode(std::string_view utf8Text) const
{
    return convert(utf8Text, m_iconvName.c_str(), "UTF-8");
}

ErrorOr<std::string> TextEncoding::convert(std::string_view input, const char* to, const char* from) const
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return systemError(errno, "converting from " + std::string(from) + " to " + to);
    // The first guess is twice the input plus 16 bytes; each E2BIG doubles it.
    std::string output(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t produced = 0;
    int failure = 0;
    // The last pass, with no input, lets stateful encodings (ISO-2022-JP)
    // write the sequence that returns them to their initial state.
    for (bool flushing = false;;) {
        char* out = output.data() + produced;
        size_t outLeft = output.size() - produced;
        size_t result = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft) : iconv(cd, &in, &inLeft, &out, &outLeft);
        // produced is recounted after every call, and in and inLeft keep iconv's position, so
        // after a resize the next call writes behind the bytes already made and resumes the input
        // where it stopped.
        produced = output.size() - outLeft;
        if (result != size_t(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        // E2BIG is retried in the flushing pass too, since the reset sequence also needs room.
        if (errno == E2BIG) {
            output.resize(output.size() * 2);
            continue;
        }
        failure = errno;
        break;
    }
    iconv_close(cd);
    // EILSEQ is a sequence invalid in the source or not representable in the target; EINVAL is an
    // incomplete sequence at the end of the input.
    if (failure == EILSEQ)
        return systemError(failure, "the text cannot be converted from " + std::string(from) + " to " + to);
    if (failure == EINVAL)
        return systemError(failure, "the text ends inside a character of " + std::string(from));
    if (failure)
        return systemError(failure, "converting from " + std::string(from) + " to " + to);
    // Cuts the spare room, leaving only the bytes written.
    output.resize(produced);
    return output;
}

}
