#include "platform/core/Utf8.h"

namespace montrelle {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}

size_t utf8SequenceLength(const char* p, const char* end)
{
    auto at = [&](ptrdiff_t i) -> unsigned char { return i < end - p ? static_cast<unsigned char>(p[i]) : 0; };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return p < end ? 1 : 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        return isContinuation(at(1)) ? 2 : 0;
    const unsigned char second = at(1);
    if (lead >= 0xE0 && lead <= 0xEF) {
        bool ok = lead == 0xE0 ? (second >= 0xA0 && second <= 0xBF)
            : lead == 0xED     ? (second >= 0x80 && second <= 0x9F)
                               : isContinuation(second);
        return ok && isContinuation(at(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        bool ok = lead == 0xF0 ? (second >= 0x90 && second <= 0xBF)
            : lead == 0xF4     ? (second >= 0x80 && second <= 0x8F)
                               : isContinuation(second);
        return ok && isContinuation(at(2)) && isContinuation(at(3)) ? 4 : 0;
    }
    return 0;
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

}
