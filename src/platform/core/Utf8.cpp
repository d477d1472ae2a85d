/*
 * Checks and decodes UTF-8, with utf8SequenceLength as the single test of well-formedness that the
 * other functions build on. A byte that starts no well-formed sequence is treated as one unit of
 * its own value when counting, decoding and converting, but isValidUtf8 rejects it.
 */
#include "platform/core/Utf8.h"

#include <algorithm>

namespace montrelle {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}

size_t utf8SequenceLength(const char* p, const char* end)
{
    // Reads past end return 0, which is no continuation byte, so a sequence truncated at the end
    // yields 0: "\xC3" alone gives at(1) = 0 and length 0.
    auto at = [&](ptrdiff_t i) -> unsigned char { return i < end - p ? static_cast<unsigned char>(p[i]) : 0; };
    const unsigned char lead = at(0);
    // The 0 that at returns for an empty range lands here too, hence the check on p.
    if (lead < 0x80)
        return p < end ? 1 : 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        return isContinuation(at(1)) ? 2 : 0;
    const unsigned char second = at(1);
    if (lead >= 0xE0 && lead <= 0xEF) {
        // An E0 lead needs a second byte from A0 to exclude overlong forms; for ED the second byte
        // stops at 9F, excluding the surrogates.
        bool ok = lead == 0xE0 ? (second >= 0xA0 && second <= 0xBF)
            : lead == 0xED     ? (second >= 0x80 && second <= 0x9F)
                               : isContinuation(second);
        return ok && isContinuation(at(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // An F0 lead needs a second byte from 90 (not overlong); for F4 it stops at 8F, keeping
        // the result at or below U+10FFFF.
        bool ok = lead == 0xF0 ? (second >= 0x90 && second <= 0xBF)
            : lead == 0xF4     ? (second >= 0x80 && second <= 0x8F)
                               : isContinuation(second);
        return ok && isContinuation(at(2)) && isContinuation(at(3)) ? 4 : 0;
    }
    return 0;
}

size_t utf8PrefixLength(std::string_view text, size_t characters)
{
    const char* p = text.data();
    const char* end = p + text.size();
    for (; p < end && characters > 0; --characters)
        p += std::max<size_t>(1, utf8SequenceLength(p, end));
    return size_t(p - text.data());
}

bool isValidUtf8(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        size_t length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

char32_t utf8CodePoint(const char* p, const char* end, size_t* length)
{
    size_t n = utf8SequenceLength(p, end);
    auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
    char32_t point;
    switch (n) {
    case 2:
        // C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
        point = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        break;
    case 3:
        point = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        break;
    case 4:
        point = (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
        break;
    default:
        // A bad byte such as 0xFF comes out as U+00FF, one byte long.
        point = byte(0);
        n = 1;
        break;
    }
    *length = n;
    return point;
}

std::u16string utf16Units(std::string_view text)
{
    std::u16string units;
    // Every sequence gives no more units than it has bytes, so text.size() is always enough.
    units.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        size_t length = 0;
        char32_t point = utf8CodePoint(p, end, &length);
        p += length;
        // U+1F600 becomes 0xF600 after subtracting 0x10000, then the pair 0xD83D, 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (point >> 10));
            units += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            units += static_cast<char16_t>(point);
        }
    }
    return units;
}

}
