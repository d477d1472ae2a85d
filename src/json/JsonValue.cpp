/*
 * Holds JSON values as a variant, with objects kept as a vector of members in insertion order and
 * searched linearly. Equality, copying and destruction of nested values use explicit work lists
 * instead of one call per level. Copying and equality always do, and the destructor does once the
 * count of destructors running on its thread passes a limit. That count lives in a thread-local
 * variable: each destructor raises it and the DestructionLevel member lowers it after the children
 * are gone.
 */
#include "json/JsonValue.h"

#include <algorithm>
#include <unordered_map>

namespace montrelle {

// Goes through set, so a repeated key keeps its first place and takes its last value. For example,
// {{"a",1},{"b",2},{"a",3}} gives a:3, b:2.
JsonObject::JsonObject(std::initializer_list<Member> members)
{
    for (const auto& member : members)
        set(member.first, member.second);
}

const JsonValue* JsonObject::find(std::string_view key) const
{
    for (const auto& member : m_members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

JsonValue* JsonObject::find(std::string_view key)
{
    // The cast back is allowed because this overload is reached only through a non-const object.
    return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

void JsonObject::set(std::string key, JsonValue value)
{
    if (JsonValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_members.emplace_back(std::move(key), std::move(value));
}

bool JsonObject::remove(std::string_view key)
{
    // Erases only the first match and keeps the order of the others.
    auto it = std::find_if(m_members.begin(), m_members.end(), [&](const Member& m) { return m.first == key; });
    if (it == m_members.end())
        return false;
    m_members.erase(it);
    return true;
}

// First looks for any repeat cheaply, pairwise for up to 16 members and with a hash set beyond
// that, and rebuilds only when one is found.
void JsonObject::removeDuplicateKeys()
{
    const size_t n = m_members.size();
    if (n < 2)
        return;
    bool repeated = false;
    if (n <= 16) {
        for (size_t i = 1; i < n && !repeated; ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (m_members[i].first == m_members[j].first) {
                    repeated = true;
                    break;
                }
            }
        }
    } else {
        // The views point into m_members' keys, which stay in place while the map is used.
        std::unordered_map<std::string_view, size_t> seen;
        seen.reserve(n);
        for (const auto& member : m_members) {
            if (!seen.emplace(member.first, 0).second) {
                repeated = true;
                break;
            }
        }
    }
    if (!repeated)
        return;
    Members folded;
    std::unordered_map<std::string_view, size_t> placeOf;
    // Each key keeps the place of its first appearance and takes its last value. For example, keys
    // a, b, a become a (third value), b. Only values are moved out, so the keys the map views stay
    // alive until the assignment.
    for (auto& member : m_members) {
        auto [it, fresh] = placeOf.emplace(member.first, folded.size());
        if (fresh)
            folded.emplace_back(member.first, std::move(member.second));
        else
            folded[it->second].second = std::move(member.second);
    }
    m_members = std::move(folded);
}

bool JsonObject::operator==(const JsonObject& other) const
{
    // With sizes equal, every one of our keys must be found with an equal value; order is ignored.
    if (size() != other.size())
        return false;
    for (const auto& member : m_members) {
        const JsonValue* theirs = other.find(member.first);
        if (!theirs || !(*theirs == member.second))
            return false;
    }
    return true;
}

bool JsonValue::operator==(const JsonValue& other) const
{
    // Pairs still to compare wait on a heap vector, so nesting depth is bounded by memory, not the
    // call stack.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending { { this, &other } };
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->kind() != b->kind())
            return false;
        if (const JsonArray* elements = a->array()) {
            const JsonArray* theirs = b->array();
            if (!theirs || elements->size() != theirs->size())
                return false;
            for (size_t i = 0; i < elements->size(); ++i)
                pending.emplace_back(&(*elements)[i], &(*theirs)[i]);
        } else if (const JsonObject* members = a->object()) {
            const JsonObject* theirs = b->object();
            if (!theirs || members->size() != theirs->size())
                return false;
            for (const auto& member : *members) {
                const JsonValue* match = theirs->find(member.first);
                if (!match)
                    return false;
                pending.emplace_back(&member.second, match);
            }
        } else if (a->m_storage != b->m_storage) {
            return false;
        }
    }
    return true;
}

namespace {

bool isContainer(const JsonValue& value)
{
    return value.array() || value.object();
}

}

JsonValue::JsonValue(const JsonValue& other)
{
    // A scalar is copied directly with no work list.
    if (!isContainer(other)) {
        m_storage = other.m_storage;
        return;
    }
    // Each container is made at its final size before its children are
    // filled in, so the places waiting in the list never move.
    std::vector<std::pair<JsonValue*, const JsonValue*>> pending { { this, &other } };
    auto fill = [&](JsonValue& to, const JsonValue& from) {
        if (isContainer(from))
            pending.emplace_back(&to, &from);
        else
            to.m_storage = from.m_storage;
    };
    while (!pending.empty()) {
        auto [to, from] = pending.back();
        pending.pop_back();
        if (const JsonArray* elements = from->array()) {
            // Created with elements already in place, default null, then filled; containers among
            // them wait on the list.
            JsonArray& copy = to->m_storage.emplace<JsonArray>(elements->size());
            for (size_t i = 0; i < elements->size(); ++i)
                fill(copy[i], (*elements)[i]);
        } else if (const JsonObject* object = from->object()) {
            const JsonObject::Members& members = object->m_members;
            JsonObject::Members& copy = to->m_storage.emplace<JsonObject>().m_members;
            copy.reserve(members.size());
            // Keys are copied first with null values, then each value is filled or queued.
            for (const auto& member : members)
                copy.emplace_back(member.first, JsonValue());
            for (size_t i = 0; i < members.size(); ++i)
                fill(copy[i].second, members[i].second);
        }
    }
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    // Copied first: `other` may lie inside this value.
    if (this != &other)
        *this = JsonValue(other);
    return *this;
}

const JsonValue* JsonValue::find(std::string_view key) const
{
    const JsonObject* members = object();
    return members ? members->find(key) : nullptr;
}

namespace {

// Raised at the start of each ~JsonValue and lowered by m_level's destructor once the value's
// children are destroyed.
thread_local unsigned destructionLevel = 0;

// Deeper than this, destroying children in turn would risk the stack.
constexpr unsigned maxRecursiveDestruction = 64;

}

JsonValue::DestructionLevel::~DestructionLevel()
{
    --destructionLevel;
}

// Values nested thousands deep would overflow the stack if each destructor
// ran its children's: below a modest depth, nested containers are taken out
// and destroyed one by one from a list instead.
JsonValue::~JsonValue()
{
    // Below the limit, or with no non-empty nested container, the members are destroyed the usual
    // way. Otherwise each detached container is popped into last, which gives up its own nested
    // containers before it dies, so no destructor goes much deeper.
    if (++destructionLevel < maxRecursiveDestruction || !hasNestedContainers())
        return;
    std::vector<JsonValue> pending;
    moveNestedContainersInto(pending);
    while (!pending.empty()) {
        JsonValue last = std::move(pending.back());
        pending.pop_back();
        last.moveNestedContainersInto(pending);
    }
}

namespace {

// Empty containers are left in place, since destroying them goes no deeper.
bool isNonEmptyContainer(const JsonValue& value)
{
    if (const JsonArray* elements = value.array())
        return !elements->empty();
    if (const JsonObject* members = value.object())
        return !members->empty();
    return false;
}

}

bool JsonValue::hasNestedContainers() const
{
    if (const JsonArray* elements = array())
        return std::any_of(elements->begin(), elements->end(), isNonEmptyContainer);
    if (const JsonObject* members = object())
        return std::any_of(members->begin(), members->end(), [](const auto& m) { return isNonEmptyContainer(m.second); });
    return false;
}

void JsonValue::moveNestedContainersInto(std::vector<JsonValue>& pending)
{
    auto take = [&](JsonValue& child) {
        if (isNonEmptyContainer(child)) {
            pending.push_back(std::move(child));
            // Resets the moved-from child to null so this value holds nothing nested when its
            // members are destroyed.
            child = JsonValue();
        }
    };
    if (JsonArray* elements = array()) {
        for (auto& element : *elements)
            take(element);
    } else if (JsonObject* members = object()) {
        for (auto& member : members->m_members)
            take(member.second);
    }
}

}
