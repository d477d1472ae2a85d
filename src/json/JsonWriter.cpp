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

bool JsonWriter::appendValue(const JsonValue& value, std::string& json)
{
    if (const JsonObject* object = value.object())
        return appendDictionary(*object, json);
    if (const JsonArray* array = value.array())
        return appendArray(*array, json);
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

bool JsonWriter::appendArray(const JsonArray& array, std::string& json)
{
    if (!enterContainer())
        return false;
    json += '[';
    bool first = true;
    for (const JsonValue& element : array) {
        if (!first)
            json += ',';
        first = false;
        if (m_humanReadable)
            indent(json);
        if (!appendValue(element, json))
            return false;
    }
    leaveContainer(array.empty(), ']', json);
    return true;
}

bool JsonWriter::appendDictionary(const JsonObject& object, std::string& json)
{
    if (!enterContainer())
        return false;
    json += '{';
    const std::string_view separator = m_humanReadable ? " : " : ":";
    auto appendMember = [&](const JsonObject::Member& member, bool first) {
        if (!first)
            json += ',';
        if (m_humanReadable)
            indent(json);
        if (!appendString(member.first, json)) {
            addErrorWithCode(1, "JSON object key must be string");
            return false;
        }
        json += separator;
        if (!appendValue(member.second, json)) {
            addErrorWithCode(1, "Unsupported value for key " + member.first + " in object");
            return false;
        }
        return true;
    };
    if (m_sortKeys) {
        // Keys sort by their UTF-16 code units, the order of plain string
        // comparison on the platforms whose writers ours must match: it
        // differs from code point order in putting characters beyond U+FFFF
        // before U+E000 to U+FFFF.
        std::vector<std::pair<std::u16string, const JsonObject::Member*>> sorted;
        sorted.reserve(object.size());
        for (const auto& member : object)
            sorted.emplace_back(utf16Units(member.first), &member);
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (!appendMember(*sorted[i].second, i == 0))
                return false;
        }
    } else {
        bool first = true;
        for (const auto& member : object) {
            if (!appendMember(member, first))
                return false;
            first = false;
        }
    }
    leaveContainer(object.empty(), '}', json);
    return true;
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
