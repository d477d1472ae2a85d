/*
 * Walks the text one code point at a time, counting how many marks with a non-zero combining class
 * follow one another. Only once a run passes `most` does it copy the text, leaving out each mark
 * beyond the limit.
 */
#include "platform/graphics/CombiningMarks.h"

#include <QChar>

#include "platform/core/Utf8.h"

namespace montrelle {

bool holdCombiningMarks(std::string& text, size_t most)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::string held;
    size_t copiedTo = 0;
    size_t run = 0;
    bool cut = false;
    for (const char* p = begin; p < end;) {
        size_t length = 0;
        char32_t point = utf8CodePoint(p, end, &length);
        // Any code point of class 0 ends the run.
        run = QChar::combiningClass(point) != 0 ? run + 1 : 0;
        if (run > most) {
            // Only a text that needs it is copied.
            if (!cut)
                held.reserve(text.size());
            // With most = 2, a letter followed by four marks keeps the first two marks; copiedTo
            // skips the bytes of each mark left out.
            held.append(text, copiedTo, size_t(p - begin) - copiedTo);
            copiedTo = size_t(p - begin) + length;
            cut = true;
        }
        p += length;
    }
    if (cut) {
        // The text after the last mark left out.
        held.append(text, copiedTo, std::string::npos);
        text = std::move(held);
    }
    return cut;
}

}
