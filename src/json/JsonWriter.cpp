#include "json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "json/JsonEscapes.h"
#include "platform/core/Utf8.h"

namespace montrelle {

namespace {

// What a character becomes inside a JSON string: 0 for itself, a letter for
// a two-character escape, 'u' for \u00XX.
constexpr std::array<char, 256> makeEscapes()
{
    std::array<char, 256> escapes {};
    for (int b = 0; b < 32; ++b)
        escapes[b] = 'u';
    for (const auto& escape : jsonShortEscapes)
        escapes[static_cast<unsigned char>(escape.character)] = escape.letter;
    return escapes;
}
constexpr auto escapes = makeEscapes();

}

std::optional<std::string> JsonWriter::stringWithFragment(const JsonValue& value)
{
    clearErrorTrace();
    depth = 0;
    std::string json;
    // Room for as much as the last text, so a writer used again for values
    // of a like size appends without regrowing.
    json.reserve(std::max<size_t>(128, m_lastSize));
    if (!appendValue(value, json))
        return std::nullopt;
    m_lastSize = json.size();
    return json;
}

std::optional<std::string> JsonWriter::stringWithObject(const JsonValue& value)
{
    if (value.array() || value.object())
        return stringWithFragment(value);
    clearErrorTrace();
    addErrorWithCode(4, "Not valid type for JSON");
    return std::nullopt;
}

void JsonWriter::indent(std::string& json) const
{
    json += '\n';
    json.append(2 * depth, ' ');
}

void JsonWriter::leaveContainer(bool empty, char close, std::string& json)
{
    --depth;
    if (m_humanReadable && !empty)
        indent(json);
    json += close;
}

bool JsonWriter::appendScalar(const JsonValue& value, std::string& json)
{
    if (const std::string* text = value.string())
        return appendString(*text, json);
    if (const bool* truth = value.boolean()) {
        json += *truth ? "true" : "false";
        return true;
    }
    if (const JsonNumber* number = value.number()) {
        if (!number->isFinite()) {
            // NaN and the infinities have no JSON form; writing "nan" would
            // hand the reader a text it cannot read.
            addErrorWithCode(1, "JSON serialisation not supported for number " + number->text());
            return false;
        }
        json += number->text();
        return true;
    }
    json += "null";
    return true;
}

// The containers open at a point of the writing, outermost first, kept on
// the heap: with no depth limit a value may nest as deep as memory allows,
// far deeper than the stack would let one call per level go.
struct JsonWriter::Open {
    const JsonArray* array = nullptr;
    // The object's members in the order they are written.
    std::vector<const JsonObject::Member*> members;
    size_t next = 0;
    size_t count() const { return array ? array->size() : members.size(); }
};

std::vector<const JsonObject::Member*> JsonWriter::membersInOrder(const JsonObject& object) const
{
    std::vector<const JsonObject::Member*> members;
    members.reserve(object.size());
    if (!m_sortKeys) {
        for (const auto& member : object)
            members.push_back(&member);
        return members;
    }
    // Keys sort by their UTF-16 code units, the order of plain string
    // comparison on the platforms whose writers ours must match: it differs
    // from code point order in putting characters beyond U+FFFF before
    // U+E000 to U+FFFF.
    std::vector<std::pair<std::u16string, const JsonObject::Member*>> sorted;
    sorted.reserve(object.size());
    for (const auto& member : object)
        sorted.emplace_back(utf16Units(member.first), &member);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : sorted)
        members.push_back(entry.second);
    return members;
}

bool JsonWriter::appendValue(const JsonValue& root, std::string& json)
{
    std::vector<Open> open;
    // Each object around a value that failed names the key it was under,
    // innermost first; a key that failed names no value.
    auto fail = [&](bool inKey) {
        for (size_t i = open.size(); i-- > 0;) {
            if (!open[i].array && !(inKey && i + 1 == open.size()))
                addErrorWithCode(1, "Unsupported value for key " + open[i].members[open[i].next - 1]->first + " in object");
        }
        return false;
    };
    const std::string_view separator = m_humanReadable ? " : " : ":";
    const JsonValue* pending = &root;
    for (;;) {
        if (pending) {
            const JsonArray* array = pending->array();
            const JsonObject* object = pending->object();
            if (array || object) {
                if (!enterContainer())
                    return fail(false);
                json += array ? '[' : '{';
                open.push_back({ array, object ? membersInOrder(*object) : std::vector<const JsonObject::Member*> {} });
            } else if (!appendScalar(*pending, json)) {
                return fail(false);
            }
            pending = nullptr;
        }
        if (open.empty())
            return true;
        Open& innermost = open.back();
        if (innermost.next == innermost.count()) {
            leaveContainer(innermost.count() == 0, innermost.array ? ']' : '}', json);
            open.pop_back();
            continue;
        }
        if (innermost.next > 0)
            json += ',';
        if (m_humanReadable)
            indent(json);
        if (innermost.array) {
            pending = &(*innermost.array)[innermost.next++];
            continue;
        }
        const JsonObject::Member& member = *innermost.members[innermost.next++];
        if (!appendString(member.first, json)) {
            addErrorWithCode(1, "JSON object key must be string");
            return fail(true);
        }
        json += separator;
        pending = &member.second;
    }
}

bool JsonWriter::appendString(const std::string& text, std::string& json)
{
    // Our strings are bytes; one that is not UTF-8 would make a text no
    // reader accepts.
    if (!isValidUtf8(text)) {
        addErrorWithCode(1, "JSON serialisation not supported for string that is not UTF-8");
        return false;
    }
    json += '"';
    const char* run = text.data();
    const char* end = run + text.size();
    for (const char* p = run; p < end; ++p) {
        const char escape = escapes[static_cast<unsigned char>(*p)];
        if (escape == 0)
            continue;
        json.append(run, p);
        if (escape == 'u') {
            static constexpr char hex[] = "0123456789abcdef";
            const auto b = static_cast<unsigned char>(*p);
            const char sequence[6] = { '\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xF] };
            json.append(sequence, 6);
        } else {
            const char sequence[2] = { '\\', escape };
            json.append(sequence, 2);
        }
        run = p + 1;
    }
    json.append(run, end);
    json += '"';
    return true;
}

}
