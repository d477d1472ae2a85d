/*
 * Parses UTF-8 JSON text into JsonValue trees, refusing anything outside the strict grammar and
 * recording each refusal with addErrorWithCode. fragmentWithString resets the cursor pair c and
 * end, and scanValue drives a loop over an explicit frame stack. In that loop scanOne reads one
 * scalar or opens a container, scanKey adds object members, and closeContainer builds a finished
 * container from the scratch stacks. Strings, escapes and numbers are checked byte by byte against
 * tables built at compile time. On failure, unwind adds one trace line per enclosing container.
 */
#include "json/JsonParser.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <tuple>

#include "json/JsonEscapes.h"
#include "platform/core/Utf8.h"

namespace montrelle {

namespace {

// How the string scanner treats each byte: plain text it copies in runs,
// the bytes that stop a run (quote, backslash, controls), and the lead and
// continuation bytes of multi-byte UTF-8, which it checks.
enum ByteClass : unsigned char { Plain,
    Stop,
    Multi };

// The array starts value-initialised and Plain is 0, so every byte not set here stays Plain.
constexpr std::array<unsigned char, 256> makeStringClasses()
{
    std::array<unsigned char, 256> classes {};
    for (int b = 0; b < 32; ++b)
        classes[b] = Stop;
    classes['"'] = Stop;
    classes['\\'] = Stop;
    for (int b = 128; b < 256; ++b)
        classes[b] = Multi;
    return classes;
}
constexpr auto stringClasses = makeStringClasses();

// What the character after a backslash stands for; 0 where it is no escape
// ("u" is read apart).
constexpr std::array<char, 256> makeEscapeMeanings()
{
    std::array<char, 256> meanings {};
    // Inverts the shared escape list: the letter after a backslash maps back to the character it
    // stands for, and every other byte maps to 0.
    for (const auto& escape : jsonShortEscapes)
        meanings[static_cast<unsigned char>(escape.letter)] = escape.character;
    // Readers must take an escaped slash, which writers need not make.
    meanings['/'] = '/';
    return meanings;
}
constexpr auto escapeMeanings = makeEscapeMeanings();

// The C white-space class, as the reader has always accepted it.
constexpr std::array<bool, 256> makeWhiteSpace()
{
    std::array<bool, 256> space {};
    for (unsigned char b : { ' ', '\t', '\n', '\v', '\f', '\r' })
        space[b] = true;
    return space;
}
constexpr auto whiteSpace = makeWhiteSpace();

bool isDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// Emits one to four bytes by range. For example, 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98
// 80. scanUnicodeChar never passes more than 0x10FFFF, the largest surrogate-pair result.
void appendUtf8(std::string& text, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// snprintf truncates to the 64-byte buffer, so a long format cannot overrun it.
std::string hexByte(const char* format, unsigned value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Each enclosing container adds a line to the trace of a failure; past this
// many the lines only repeat, and a longer chain of errors would be released
// recursively.
constexpr size_t maxEnclosingErrors = 1024;

// The exponent of a number may have at most this many significant digits,
// which keeps every decimal's exponent far inside 64 bits.
constexpr int maxExponentDigits = 9;

}

std::optional<JsonValue> JsonParser::fragmentWithString(std::optional<std::string_view> text)
{
    clearErrorTrace();
    if (!text) {
        addErrorWithCode(12, "Input was 'nil'");
        return std::nullopt;
    }
    // closeContainer decrements depth but failure paths never do, so a failed earlier run could
    // leave a count behind without this reset.
    depth = 0;
    c = text->data();
    end = c + text->size();
    JsonValue value;
    if (!scanValue(value))
        return std::nullopt;
    // One complete value must be followed only by white space, so "1 2" fails here with code 10.
    if (!scanIsAtEnd()) {
        addErrorWithCode(10, "Garbage after JSON");
        return std::nullopt;
    }
    return value;
}

// Errors from fragmentWithString pass through unchanged; a scalar that parses is still refused,
// with code 4.
std::optional<JsonValue> JsonParser::objectWithString(std::optional<std::string_view> text)
{
    std::optional<JsonValue> value = fragmentWithString(text);
    if (!value)
        return std::nullopt;
    if (!value->array() && !value->object()) {
        addErrorWithCode(4, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

void JsonParser::skipWhiteSpace()
{
    while (c < end && whiteSpace[static_cast<unsigned char>(*c)])
        ++c;
}

bool JsonParser::scanIsAtEnd()
{
    // A NUL byte is not the end: garbage may hide behind it.
    skipWhiteSpace();
    return atEnd();
}

// Nested values are read with a stack of open containers rather than by
// recursion, so no input can exhaust the call stack, whatever the limit. The
// elements and members of open containers wait on two scratch stacks that
// the parser keeps from run to run; each container is made in one
// allocation of its exact size when it closes.
bool JsonParser::scanValue(JsonValue& value)
{
    // A failed earlier run can leave entries on the scratch stacks; clearing keeps their capacity
    // for reuse.
    frames.clear();
    pendingValues.clear();
    pendingMembers.clear();
    top = &value;
    // Slots hold indices rather than references because the scratch vectors grow and may move
    // their elements.
    Slot slot { Slot::Top, 0 };
    for (;;) {
        // For a scalar, scanOne writes into the slot; for a container, the slot stays null until
        // closeContainer fills it.
        Step step = scanOne(slotValue(slot));
        if (step == Step::Failed) {
            unwind(frames.size());
            return false;
        }
        bool justOpened = step != Step::Scalar;
        if (justOpened) {
            const bool isObject = step == Step::OpenedObject;
            // start is the current height of the matching scratch stack, so the container's
            // entries are exactly those pushed after this point.
            frames.push_back(Frame { isObject, isObject ? pendingMembers.size() : pendingValues.size(), slot });
        }
        // Find where the next value goes, closing containers on the way.
        for (;;) {
            if (frames.empty())
                return true;
            const Frame& frame = frames.back();
            const char close = frame.isObject ? '}' : ']';
            bool commaMissing = false;
            // Right after an opening bracket there is no previous value, so no comma is looked
            // for.
            if (!justOpened) {
                skipWhiteSpace();
                if (peek() == ',') {
                    ++c;
                    skipWhiteSpace();
                    // A comma followed by the closing bracket, as in "[1,]", is refused.
                    if (peek() == static_cast<unsigned char>(close)) {
                        addErrorWithCode(9, frame.isObject ? "Trailing comma disallowed in object" : "Trailing comma disallowed in array");
                        // The innermost container's own error is already in the trace, so only the
                        // enclosing frames are reported.
                        unwind(frames.size() - 1);
                        return false;
                    }
                } else {
                    commaMissing = true;
                }
            }
            justOpened = false;
            // Input such as "[1," or "[" ends here, with code 11.
            if (atEnd()) {
                addErrorWithCode(11, frame.isObject ? "End of input while parsing object" : "End of input while parsing array");
                unwind(frames.size() - 1);
                return false;
            }
            skipWhiteSpace();
            // This closes both "[]" right after opening and "[1]" where commaMissing is set, since
            // no comma is needed before a close.
            if (peek() == static_cast<unsigned char>(close)) {
                ++c;
                closeContainer();
                continue;
            }
            if (commaMissing) {
                // Two values with nothing but white space between them are
                // not a list: "[1 2]" is refused, not read as two elements.
                addErrorWithCode(3, frame.isObject ? "Expected ',' or '}' after value while parsing object" : "Expected ',' or ']' after value while parsing array");
                unwind(frames.size() - 1);
                return false;
            }
            if (frame.isObject) {
                // The caller has already skipped white space, so scanKey sees the quote directly.
                if (!scanKey()) {
                    unwind(frames.size() - 1);
                    return false;
                }
                slot = Slot { Slot::Member, pendingMembers.size() - 1 };
            } else {
                pendingValues.emplace_back();
                slot = Slot { Slot::Value, pendingValues.size() - 1 };
            }
            break;
        }
    }
}

// Resolved on every use because the scratch vectors may have reallocated since the slot was made.
JsonValue& JsonParser::slotValue(Slot slot)
{
    switch (slot.place) {
    case Slot::Value:
        return pendingValues[slot.index];
    case Slot::Member:
        return pendingMembers[slot.index].second;
    case Slot::Top:
        break;
    }
    return *top;
}

// Moves the frame's entries into one container of exact size, then erases the moved-from tail. The
// frame's slot was made before the container opened, so it lies below frame.start (or on the other
// stack) and the erase does not move it.
void JsonParser::closeContainer()
{
    const Frame frame = frames.back();
    frames.pop_back();
    --depth;
    if (frame.isObject) {
        JsonObject object;
        auto first = pendingMembers.begin() + static_cast<ptrdiff_t>(frame.start);
        JsonObject::Members members(std::make_move_iterator(first), std::make_move_iterator(pendingMembers.end()));
        object.m_members = std::move(members);
        pendingMembers.erase(first, pendingMembers.end());
        // Members were appended without checking keys, so {"a":1,"a":2} is folded here to a single
        // a holding 2.
        object.removeDuplicateKeys();
        slotValue(frame.slot) = std::move(object);
    } else {
        auto first = pendingValues.begin() + static_cast<ptrdiff_t>(frame.start);
        JsonArray array(std::make_move_iterator(first), std::make_move_iterator(pendingValues.end()));
        pendingValues.erase(first, pendingValues.end());
        slotValue(frame.slot) = std::move(array);
    }
}

// Walks from frame innerFrames−1 out to frame 0, one line each, up to maxEnclosingErrors lines,
// then drops every frame.
void JsonParser::unwind(size_t innerFrames)
{
    size_t added = 0;
    for (size_t i = innerFrames; i-- > 0 && added < maxEnclosingErrors; ++added) {
        if (!frames[i].isObject) {
            addErrorWithCode(3, "Expected value while parsing array");
            continue;
        }
        // The member being read: the one holding the next open container,
        // or the last one read.
        const size_t member = i + 1 < frames.size() ? frames[i + 1].slot.index : pendingMembers.size() - 1;
        addErrorWithCode(3, "Object value expected for key: " + pendingMembers[member].first);
    }
    frames.clear();
}

// Needs a quote, the string, optional white space and a colon. It then appends a member with a
// null value for scanOne to fill; white space after the colon is skipped by scanOne.
bool JsonParser::scanKey()
{
    std::string key;
    if (peek() != '"') {
        addErrorWithCode(3, "Object key string expected");
        return false;
    }
    ++c;
    if (!scanRestOfString(key)) {
        addErrorWithCode(3, "Object key string expected");
        return false;
    }
    skipWhiteSpace();
    if (peek() != ':') {
        addErrorWithCode(3, "Expected ':' separating key and value");
        return false;
    }
    ++c;
    pendingMembers.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)), std::forward_as_tuple());
    return true;
}

// Consumes the first character of a literal, string or container, but leaves a number's first
// character for scanNumber.
JsonParser::Step JsonParser::scanOne(JsonValue& slot)
{
    skipWhiteSpace();
    if (atEnd()) {
        addErrorWithCode(11, "Unexpected end of string");
        return Step::Failed;
    }
    switch (*c) {
    case '"': {
        ++c;
        std::string text;
        if (!scanRestOfString(text))
            return Step::Failed;
        slot = std::move(text);
        return Step::Scalar;
    }
    case '[':
        ++c;
        if (!enterContainer())
            return Step::Failed;
        return Step::OpenedArray;
    case '{':
        ++c;
        if (!enterContainer())
            return Step::Failed;
        return Step::OpenedObject;
    case 't':
        ++c;
        return scanRestOfTrue(slot) ? Step::Scalar : Step::Failed;
    case 'f':
        ++c;
        return scanRestOfFalse(slot) ? Step::Scalar : Step::Failed;
    case 'n':
        ++c;
        return scanRestOfNull(slot) ? Step::Scalar : Step::Failed;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        // Nothing has been consumed yet, so scanNumber sees the minus or first digit and keeps the
        // whole text.
        return scanNumber(slot) ? Step::Scalar : Step::Failed;
    case '+':
        addErrorWithCode(2, "Leading + disallowed in number");
        return Step::Failed;
    default:
        addErrorWithCode(3, "Unrecognised leading character");
        return Step::Failed;
    }
}

// The length check comes before the comparison, so a truncated "tr" at the end fails without
// reading past end. Text after a complete literal, as in "trueX", is left to the caller.
bool JsonParser::scanRestOfLiteral(std::string_view rest, JsonValue literal, const char* failure, JsonValue& value)
{
    if (static_cast<size_t>(end - c) < rest.size() || std::string_view(c, rest.size()) != rest) {
        addErrorWithCode(3, failure);
        return false;
    }
    c += rest.size();
    value = std::move(literal);
    return true;
}

bool JsonParser::scanRestOfTrue(JsonValue& value) { return scanRestOfLiteral("rue", true, "Expected 'true'", value); }

bool JsonParser::scanRestOfFalse(JsonValue& value) { return scanRestOfLiteral("alse", false, "Expected 'false'", value); }

bool JsonParser::scanRestOfNull(JsonValue& value) { return scanRestOfLiteral("ull", nullptr, "Expected 'null'", value); }

// run marks the start of bytes not yet copied. Plain bytes and valid UTF-8 sequences stay in the
// run and are appended in one piece when a quote or backslash is reached.
bool JsonParser::scanRestOfString(std::string& text)
{
    const char* run = c;
    for (;;) {
        while (c < end && stringClasses[static_cast<unsigned char>(*c)] == Plain)
            ++c;
        // Input that ends inside a string is reported as an unescaped NUL, with code 5.
        if (atEnd()) {
            addErrorWithCode(5, "Unescaped control character '0x0'");
            return false;
        }
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b == '"') {
            text.append(run, c);
            ++c;
            return true;
        }
        if (b >= 0x80) {
            // A length of 0 is taken as an invalid sequence; otherwise the whole sequence is
            // stepped over and stays in the run.
            size_t length = utf8SequenceLength(c, end);
            if (length == 0) {
                addErrorWithCode(6, hexByte("Invalid UTF-8 byte '0x%x' in string", b));
                return false;
            }
            c += length;
            continue;
        }
        if (b != '\\') {
            addErrorWithCode(5, hexByte("Unescaped control character '0x%x'", b));
            return false;
        }
        // The run is flushed before the escape's replacement is appended, keeping the text in
        // order.
        text.append(run, c);
        ++c;
        // At the end of input peek gives 0, which has no meaning in the table, so "\" at the end
        // is an illegal escape.
        const unsigned char escaped = peek();
        if (escaped == 'u') {
            ++c;
            if (!scanUnicodeChar(text)) {
                addErrorWithCode(6, "Broken unicode character");
                return false;
            }
        } else if (const char meaning = escapeMeanings[escaped]) {
            text += meaning;
            ++c;
        } else {
            addErrorWithCode(8, hexByte("Illegal escape sequence '0x%x'", escaped));
            return false;
        }
        // An escape must still be followed by at least a closing quote.
        if (atEnd()) {
            addErrorWithCode(11, "Unexpected EOF while parsing string");
            return false;
        }
        run = c;
    }
}

// Accepts either letter case. For example, "00e9" gives 0xE9. At the end of input peek gives 0,
// which is not a hex digit, so short input fails.
bool JsonParser::scanHexQuad(uint16_t& quad)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char b = peek();
        unsigned digit;
        if (b >= '0' && b <= '9')
            digit = b - '0';
        else if (b >= 'a' && b <= 'f')
            digit = b - 'a' + 10;
        else if (b >= 'A' && b <= 'F')
            digit = b - 'A' + 10;
        else {
            addErrorWithCode(6, "Missing hex digit in quad");
            return false;
        }
        value = value * 16 + digit;
        ++c;
    }
    quad = static_cast<uint16_t>(value);
    return true;
}

bool JsonParser::scanUnicodeChar(std::string& text)
{
    uint16_t high = 0;
    if (!scanHexQuad(high)) {
        addErrorWithCode(6, "Missing hex quad");
        return false;
    }
    if (high >= 0xD800 && high <= 0xDBFF) {
        uint16_t low = 0;
        if (peek() != '\\' || end - c < 2 || c[1] != 'u') {
            addErrorWithCode(6, "Missing low character in surrogate pair");
            return false;
        }
        c += 2;
        if (!scanHexQuad(low)) {
            addErrorWithCode(6, "Missing low character in surrogate pair");
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            addErrorWithCode(6, "Invalid low surrogate char");
            return false;
        }
        appendUtf8(text, 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (low - 0xDC00));
        return true;
    }
    // A low surrogate with no high one before it is refused.
    if (high >= 0xDC00 && high <= 0xDFFF) {
        addErrorWithCode(6, "Invalid high character in surrogate pair");
        return false;
    }
    appendUtf8(text, high);
    return true;
}

// Checks the grammar of minus, integer, fraction and exponent without converting anything. For
// example, "-" fails as having no digits, "01" fails on its leading zero, and "1." fails with no
// fraction digits.
bool JsonParser::scanNumber(JsonValue& value)
{
    const char* start = c;
    if (peek() == '-')
        ++c;
    if (peek() == '0') {
        ++c;
        if (isDigit(peek())) {
            addErrorWithCode(2, "Leading 0 disallowed in number");
            return false;
        }
    } else if (isDigit(peek())) {
        while (isDigit(peek()))
            ++c;
    } else {
        addErrorWithCode(2, "No digits after initial minus");
        return false;
    }
    if (peek() == '.') {
        ++c;
        if (!isDigit(peek())) {
            addErrorWithCode(2, "No digits after decimal point");
            return false;
        }
        while (isDigit(peek()))
            ++c;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++c;
        if (peek() == '+' || peek() == '-')
            ++c;
        if (!isDigit(peek())) {
            addErrorWithCode(2, "No digits after exponent");
            return false;
        }
        // Leading zeros of the exponent are not significant, so "1e000123" counts three digits,
        // while "1e1234567890" counts ten and fails.
        while (peek() == '0')
            ++c;
        const char* significant = c;
        while (isDigit(peek()))
            ++c;
        if (c - significant > maxExponentDigits) {
            addErrorWithCode(2, "Failed creating decimal instance");
            return false;
        }
    }
    // The number keeps its text exactly as written, such as "-0.5e+03", since the grammar was
    // checked above.
    value = JsonNumber(JsonNumber::Unchecked {}, std::string(start, c));
    return true;
}

}
