/*
 * A record type's archive keys are listed once as a table of RecordField entries, each pairing a
 * key with a member pointer, a float-narrowed double or a Reserved placeholder. encodeRecordFields
 * walks the table in order and picks the archiver call from the variant alternative at compile
 * time. decodeRecordFields walks the same table into a default-constructed record and stops at the
 * first key that fails to decode. The table's order is the order in which the keys are written.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/graphics/Color.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace montrelle {

// The saved records are a file format: each is a list of archive keys, in
// the order the records have always written them, with the coder operation
// each key uses. One table per record drives both directions, so writing and
// reading cannot drift apart.
template <typename Record>
struct RecordField {
    // A double that the file keeps as a 32-bit float.
    struct NarrowedDouble {
        // Written as a float and widened back on read, so a value like 0.1 comes back as the
        // nearest float rather than exactly 0.1.
        double Record::*member;
    };
    // A key every archive carries with its empty value, read by nobody.
    enum class Reserved { Object,
        Int,
        Rect };

    std::string_view key;
    // The alternative held decides the coder call in both functions; a new alternative needs a
    // branch in each, since the last else of each assumes std::optional<Color>.
    std::variant<Reserved, int32_t Record::*, bool Record::*, float Record::*, NarrowedDouble, Rect Record::*,
        Point Record::*, Size Record::*, std::optional<std::string> Record::*, std::optional<Color> Record::*>
        member;
};

template <typename Record>
void encodeRecordFields(const Record& record, std::span<const RecordField<Record>> fields, KeyedArchiver& coder)
{
    using Field = RecordField<Record>;
    // Keys are written in table order, so reordering the table reorders the archive.
    for (const Field& field : fields) {
        std::string_view key = field.key;
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                if constexpr (std::is_same_v<M, typename Field::Reserved>) {
                    // Reserved keys get their empty value: Int writes 0, Rect an empty Rect, and
                    // Object nil.
                    if (member == Field::Reserved::Int)
                        coder.encodeInt(0, key);
                    else if (member == Field::Reserved::Rect)
                        coder.encodeRect(Rect {}, key);
                    else
                        coder.encodeNil(key);
                } else if constexpr (std::is_same_v<M, typename Field::NarrowedDouble>) {
                    coder.encodeFloat(static_cast<float>(record.*(member.member)), key);
                } else {
                    const auto& value = record.*member;
                    using V = std::remove_cvref_t<decltype(value)>;
                    // Dispatch is on the member's exact type, so an int32_t field cannot fall into
                    // the bool or float branch.
                    if constexpr (std::is_same_v<V, int32_t>)
                        coder.encodeInt(value, key);
                    else if constexpr (std::is_same_v<V, bool>)
                        coder.encodeBool(value, key);
                    else if constexpr (std::is_same_v<V, float>)
                        coder.encodeFloat(value, key);
                    else if constexpr (std::is_same_v<V, Rect>)
                        coder.encodeRect(value, key);
                    else if constexpr (std::is_same_v<V, Point>)
                        coder.encodePoint(value, key);
                    else if constexpr (std::is_same_v<V, Size>)
                        coder.encodeSize(value, key);
                    else if constexpr (std::is_same_v<V, std::optional<std::string>>)
                        coder.encodeString(value, key);
                    else
                        coder.encodeColor(value, key);
                }
            },
            field.member);
    }
}

// Fields absent from the table keep Record's default values; the record is returned only if every
// key in the table decodes.
template <typename Record>
ErrorOr<Record> decodeRecordFields(std::span<const RecordField<Record>> fields, KeyedUnarchiver& coder)
{
    using Field = RecordField<Record>;
    Record record;
    for (const Field& field : fields) {
        std::string_view key = field.key;
        // Reset for each field; the visitor cannot return from this function, so it leaves the
        // error here for the check after the visit.
        std::optional<Error> failure;
        // On error the target keeps its default value and only the error is kept.
        auto store = [&](auto& target, auto decoded) {
            if (decoded.isError())
                failure = decoded.error();
            else
                target = decoded.releaseValue();
        };
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                // Nothing is read here, so a missing or mistyped value under a reserved key does
                // not fail the record.
                if constexpr (std::is_same_v<M, typename Field::Reserved>) {
                    // Ignored: no version ever stored anything there.
                } else if constexpr (std::is_same_v<M, typename Field::NarrowedDouble>) {
                    // Read as a float and widened with double(); an error leaves the member at its
                    // default.
                    auto v = coder.decodeFloat(key);
                    if (v.isError())
                        failure = v.error();
                    else
                        record.*(member.member) = double(*v);
                } else {
                    auto& value = record.*member;
                    using V = std::remove_cvref_t<decltype(value)>;
                    if constexpr (std::is_same_v<V, int32_t>)
                        store(value, coder.decodeInt(key));
                    else if constexpr (std::is_same_v<V, bool>)
                        store(value, coder.decodeBool(key));
                    else if constexpr (std::is_same_v<V, float>)
                        store(value, coder.decodeFloat(key));
                    else if constexpr (std::is_same_v<V, Rect>)
                        store(value, coder.decodeRect(key));
                    else if constexpr (std::is_same_v<V, Point>)
                        store(value, coder.decodePoint(key));
                    else if constexpr (std::is_same_v<V, Size>)
                        store(value, coder.decodeSize(key));
                    else if constexpr (std::is_same_v<V, std::optional<std::string>>)
                        store(value, coder.decodeString(key));
                    else
                        store(value, coder.decodeColor(key));
                }
            },
            field.member);
        // The first failing key ends decoding; later keys are not read and the partial record is
        // dropped.
        if (failure)
            return *failure;
    }
    return record;
}

}
