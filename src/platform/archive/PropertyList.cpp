/*
 * Converts property lists between bytes and the in-memory PropertyList value, with libplist doing
 * the parsing and writing. Before libplist sees any input, it is checked without recursion:
 * BinaryChecker walks the binary object graph for range, cycles, depth and the size of the tree
 * the parse would build, and checkXML scans XML markup for depth, element count and markup that
 * could be read two ways. fromNode then converts libplist's tree recursively under the same depth
 * limit, and finish hands that tree to a PlistHolder that frees it, or keeps it if it may be too
 * deep. Writing reverses the path: toNode builds a libplist tree, optionally releasing the source
 * as it goes, and writeNode serializes and frees it.
 */
#include "platform/archive/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include <plist/plist.h>

#include "platform/core/Log.h"
#include "platform/core/Utf8.h"

namespace montrelle {

namespace {

// Domain of both read and write errors; read errors default to code 1 and write errors always use
// code 2.
constexpr const char* kPropertyListDomain = "PropertyList";

// Every read failure gets the same prefix and a closing period; callers pass another code, such as
// PropertyList::kTooManyValues, only where a refusal must be told apart from damage.
Error readError(std::string message, int code = 1)
{
    return Error(kPropertyListDomain, code, "The property list cannot be read: " + message + ".");
}

// Used by both the XML scan and the binary walk when counted nodes or height pass the limits, so
// both forms refuse an oversized document with the same code.
Error tooManyValues()
{
    return readError("the document holds more values than allowed", PropertyList::kTooManyValues);
}

// libplist frees a tree recursively, a few frames for each level.
constexpr size_t kDepthFreedRecursively = 1024;

// How deep a tree libplist built goes, found without recursion; stops
// counting past `enough`.
size_t treeHeight(plist_t root, size_t enough)
{
    // One level of the explicit stack: a node and libplist's iterator over its children, null for
    // a leaf.
    struct Level {
        plist_t node;
        void* iterator;
    };
    // Only arrays and dictionaries get an iterator; any other node gets null, so the loop pops it
    // on its first visit.
    auto iterate = [](plist_t node) -> void* {
        void* it = nullptr;
        if (plist_get_node_type(node) == PLIST_ARRAY)
            plist_array_new_iter(node, reinterpret_cast<plist_array_iter*>(&it));
        else if (plist_get_node_type(node) == PLIST_DICT)
            plist_dict_new_iter(node, reinterpret_cast<plist_dict_iter*>(&it));
        return it;
    };
    // The root alone counts as height 1, so a lone scalar root returns 1.
    std::vector<Level> path { { root, iterate(root) } };
    size_t height = 1;
    while (!path.empty()) {
        Level& level = path.back();
        plist_t child = nullptr;
        // Dictionary steps hand back a freshly allocated key even though only the value is
        // descended into, so the key is freed at once.
        if (level.iterator && plist_get_node_type(level.node) == PLIST_ARRAY) {
            plist_array_next_item(level.node, level.iterator, &child);
        } else if (level.iterator) {
            char* key = nullptr;
            plist_dict_next_item(level.node, level.iterator, &key, &child);
            std::free(key);
        }
        // A level is closed when its children are used up or the stack already holds `enough`
        // levels; a push needs fewer than `enough`, so the result never passes `enough`. With
        // enough = 1025 the destructor can tell 1025 from anything up to 1024 without walking
        // deeper.
        if (!child || path.size() >= enough) {
            std::free(level.iterator);
            path.pop_back();
            continue;
        }
        path.push_back({ child, iterate(child) });
        height = std::max(height, path.size());
    }
    return height;
}

// Owns a node tree libplist handed out. A tree deeper than the checks
// before parsing allow should never reach here; were one to, it is left
// in memory, since freeing it would overflow the stack.
struct PlistHolder {
    // Also used by writeNode for a freshly built tree, which is never marked measured and so is
    // measured once before it is freed.
    plist_t node = nullptr;
    // Whether every level was walked and found within the limits.
    bool measured = false;
    // Set by finish only when fromNode succeeded, which means every level was visited within
    // limits.maxDepth, itself capped at kDepthFreedRecursively.
    ~PlistHolder()
    {
        if (!node)
            return;
        // On a failed conversion the tree may be the very one that was too deep, so it is measured
        // before plist_free is trusted with it.
        if (!measured && treeHeight(node, kDepthFreedRecursively + 1) > kDepthFreedRecursively) {
            logError("a property list nests too deep to be freed; its memory is kept");
            return;
        }
        plist_free(node);
    }
};

// Reads n bytes most significant first; bytes 01 2C with n = 2 give 300. Callers pass n from 1 to
// 8, which fills at most the whole 64 bits.
uint64_t readBigEndian(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist 2.2 follows object references of a binary document as it finds
// them: a reference cycle recurses until the stack ends, and shared
// references are copied once per use. This walk checks every reachable object
// against the buffer first, without recursion, and measures the tree libplist
// would build.
class BinaryChecker {
public:
    // Holds a reference to the limits, so they must outlive the checker; readBinary keeps both on
    // its stack for the check's duration.
    BinaryChecker(std::span<const uint8_t> bytes, const PropertyList::Limits& limits)
        : m_bytes(bytes)
        , m_limits(limits)
    {
    }

    // Validates the trailer and offset table, then walks every object reachable from the top one.
    ErrorOr<void> check()
    {
        // The trailer is the last 32 bytes: widths at bytes 6 and 7, then three 8-byte big-endian
        // numbers for object count, top object and offset table start.
        constexpr size_t kHeader = 8, kTrailer = 32;
        // At least one byte must lie between header and trailer, so a 40-byte file is refused
        // before any trailer field is read.
        if (m_bytes.size() < kHeader + kTrailer + 1)
            return readError("the binary document is truncated");
        if (std::memcmp(m_bytes.data(), "bplist00", kHeader) != 0)
            return readError("the binary header is not \"bplist00\"");
        const uint8_t* trailer = m_bytes.data() + m_bytes.size() - kTrailer;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        uint64_t count = readBigEndian(trailer + 8, 8);
        uint64_t top = readBigEndian(trailer + 16, 8);
        uint64_t tableOffset = readBigEndian(trailer + 24, 8);
        // Any width from 1 to 8 bytes: writers pick the smallest that holds
        // the largest offset, so an archive past 64 KiB has 3-byte offsets.
        auto validWidth = [](size_t w) { return w >= 1 && w <= 8; };
        if (!validWidth(m_offsetSize) || !validWidth(m_refSize))
            return readError("the binary trailer is damaged");
        size_t tableEnd = m_bytes.size() - kTrailer;
        // tableOffset is bounded by tableEnd before the subtraction in the same expression, and
        // dividing rather than multiplying count by the width cannot overflow; 100 bytes of table
        // with 3-byte offsets allow at most 33 objects.
        if (count == 0 || top >= count || tableOffset < kHeader || tableOffset > tableEnd
            || count > (tableEnd - tableOffset) / m_offsetSize)
            return readError("the binary object table is damaged or truncated");
        m_objectCount = count;
        m_objectsEnd = tableOffset;
        // The count was just bounded by the table's size, so this allocation grows only with the
        // input's length.
        m_offsets.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t offset = readBigEndian(m_bytes.data() + tableOffset + i * m_offsetSize, m_offsetSize);
            // Each object must start inside the object area, which lets extentOf read the marker
            // byte at any offset without a further bound check.
            if (offset < kHeader || offset >= tableOffset)
                return readError("an object offset points outside the document");
            m_offsets[i] = offset;
        }
        return walk(top);
    }

private:
    // The size facts of one object that the walk and the key check need; kind is the marker's high
    // nibble.
    struct Extent {
        uint8_t kind = 0;
        uint64_t count = 0; // references of a container
        uint64_t refsAt = 0; // where the references or the bytes of a string start
        uint64_t length = 0; // bytes of a string or data
    };

    // The object's marker and length, checked against the object area.
    ErrorOr<Extent> extentOf(uint64_t index)
    {
        // need(n) holds when n bytes starting at pos end before the offset table; it is written as
        // pos <= end - n so that a huge n cannot wrap around.
        uint64_t at = m_offsets[index];
        uint8_t marker = m_bytes[at];
        uint8_t kind = marker >> 4, info = marker & 0x0F;
        uint64_t pos = at + 1;
        auto need = [&](uint64_t n) { return n <= m_objectsEnd && pos <= m_objectsEnd - n; };
        // A low nibble of 0xF means the count follows as an integer object of 1, 2, 4 or 8 bytes;
        // marker 0x5F followed by 0x11 0x01 0x2C gives a 300-byte string.
        auto readCount = [&]() -> std::optional<uint64_t> {
            if (info != 0x0F)
                return info;
            if (!need(1))
                return std::nullopt;
            uint8_t intMarker = m_bytes[pos++];
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
                return std::nullopt;
            uint64_t width = uint64_t(1) << (intMarker & 0x0F);
            if (!need(width))
                return std::nullopt;
            uint64_t v = readBigEndian(m_bytes.data() + pos, width);
            pos += width;
            return v;
        };
        auto bad = [] { return readError("an object is damaged or runs past the end of the document"); };
        Extent e;
        e.kind = kind;
        // Each kind accepts only the widths its format allows, and every fixed-size value must fit
        // before the offset table.
        switch (kind) {
        // Only the three one-byte singleton markers of kind 0 are accepted.
        case 0x0:
            if (info != 0x0 && info != 0x8 && info != 0x9)
                return bad();
            return e;
        case 0x1:
            if (info > 4 || !need(uint64_t(1) << info))
                return bad();
            return e;
        case 0x2:
            if ((info != 2 && info != 3) || !need(uint64_t(1) << info))
                return bad();
            return e;
        case 0x3:
            if (info != 3 || !need(8))
                return bad();
            return e;
        case 0x4:
        case 0x5:
        case 0x6: {
            auto n = readCount();
            // A count above the object area's size is refused before it is doubled, so the
            // multiplication below cannot overflow.
            if (!n || *n > m_objectsEnd)
                return bad();
            // Kind 6 counts two-byte units, so its byte length is twice the count.
            uint64_t length = kind == 0x6 ? *n * 2 : *n;
            if (!need(length))
                return bad();
            // A value that fits the document but passes maxBytes is refused as too large, not as
            // damaged.
            if (length > m_limits.maxBytes)
                return readError("a value is larger than allowed");
            e.refsAt = pos;
            e.length = length;
            return e;
        }
        // A UID holds info + 1 bytes, from 1 to 8.
        case 0x8:
            if (info > 7 || !need(info + 1))
                return bad();
            return e;
        case 0xA:
        case 0xC:
        case 0xD: {
            auto n = readCount();
            if (!n || *n > m_objectsEnd)
                return bad();
            // A dictionary stores all its keys and then all its values, so it holds twice its
            // count of references.
            uint64_t refs = kind == 0xD ? *n * 2 : *n;
            // Comparing with m_objectsEnd / m_refSize keeps refs * m_refSize from overflowing
            // before need checks it.
            if (refs > m_objectsEnd / m_refSize || !need(refs * m_refSize))
                return bad();
            e.count = refs;
            e.refsAt = pos;
            return e;
        }
        // Any other marker is refused.
        default:
            return bad();
        }
    }

    // libplist aborts on a key whose text holds a NUL.
    ErrorOr<void> checkKey(uint64_t object)
    {
        // A key must be a string of one kind or the other; a key of any other type is refused.
        auto key = MONTRELLE_TRY(extentOf(object));
        if (key.kind != 0x5 && key.kind != 0x6)
            return readError("a dictionary key is not a string");
        // Kind 6 lengths are even, so text[i + 1] is always inside the checked bytes; a NUL there
        // is a unit of two zero bytes.
        const uint8_t* text = m_bytes.data() + key.refsAt;
        for (uint64_t i = 0; i < key.length; i += key.kind == 0x6 ? 2 : 1) {
            if (text[i] == 0 && (key.kind == 0x5 || text[i + 1] == 0))
                return readError("a dictionary key holds a NUL character");
        }
        return {};
    }

    // The i-th reference of a container, read at the width the trailer gave.
    uint64_t refAt(const Extent& e, uint64_t i) const
    {
        return readBigEndian(m_bytes.data() + e.refsAt + i * m_refSize, m_refSize);
    }

    // Depth-first walk without recursion. An object is Open while on the stack, so meeting an Open
    // child means a cycle; a Done object keeps the count of nodes libplist would build for it and
    // that tree's height, reused for each later reference.
    ErrorOr<void> walk(uint64_t top)
    {
        enum : uint8_t { Unseen,
            Open,
            Done };
        std::vector<uint8_t> state(m_objectCount, Unseen);
        std::vector<uint64_t> nodes(m_objectCount, 0);
        std::vector<uint32_t> height(m_objectCount, 0);
        struct Frame {
            uint64_t object;
            Extent extent;
            uint64_t next = 0;
            // A container counts itself as one node and starts at height 1 before any child is
            // added.
            uint64_t nodes = 1;
            uint32_t height = 1;
        };
        std::vector<Frame> stack;
        auto open = [&](uint64_t object) -> ErrorOr<void> {
            // The explicit stack is as deep as the document nests, so maxDepth bounds it.
            if (stack.size() >= m_limits.maxDepth)
                return readError("the document nests deeper than allowed");
            auto extent = MONTRELLE_TRY(extentOf(object));
            state[object] = Open;
            stack.push_back({ object, extent });
            return {};
        };
        MONTRELLE_TRY(open(top));
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.extent.count) {
                uint64_t child = refAt(f.extent, f.next);
                // The first half of a dictionary's references are its keys.
                bool isKey = f.extent.kind == 0xD && f.next < f.extent.count / 2;
                ++f.next;
                if (child >= m_objectCount)
                    return readError("an object reference is out of range");
                // An Open child is an ancestor of the current frame: following it would never end.
                if (state[child] == Open)
                    return readError("the document refers to itself in a cycle");
                if (isKey) {
                    MONTRELLE_TRY(checkKey(child));
                }
                // A shared object adds its stored totals without a second walk, since libplist
                // copies it at each use; an array of three references to one 1,000-node dictionary
                // adds 3,000.
                if (state[child] == Done) {
                    f.nodes += nodes[child];
                    f.height = std::max<uint32_t>(f.height, height[child] + 1);
                    if (f.nodes > m_limits.maxNodes || f.height > m_limits.maxDepth)
                        return tooManyValues();
                    continue;
                }
                MONTRELLE_TRY(open(child));
                continue;
            }
            // Copied before the pop, which leaves f dangling.
            Frame done = f;
            stack.pop_back();
            state[done.object] = Done;
            nodes[done.object] = done.nodes;
            height[done.object] = done.height;
            // A finished child passes its totals to its parent, where the limits are checked
            // again.
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.nodes += done.nodes;
                parent.height = std::max<uint32_t>(parent.height, done.height + 1);
                if (parent.nodes > m_limits.maxNodes || parent.height > m_limits.maxDepth)
                    return tooManyValues();
            }
        }
        // What libplist would build, against what the document stores: the
        // walk above only counted.
        if (m_limits.maxNodesPerObject > 0) {
            // Objects reached from the top, each counted once however often it is referred to.
            uint64_t stored = uint64_t(std::count(state.begin(), state.end(), Done));
            // Bounds how far sharing may multiply the document; with maxNodesPerObject of 64, 100
            // reachable objects may expand to at most kFreeValues + 6,400 built nodes.
            if (nodes[top] > PropertyList::Limits::kFreeValues + stored * m_limits.maxNodesPerObject)
                return readError("the document repeats its values more often than allowed", PropertyList::kTooManyValues);
        }
        return {};
    }

    std::span<const uint8_t> m_bytes;
    const PropertyList::Limits& m_limits;
    size_t m_offsetSize = 0;
    size_t m_refSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_objectsEnd = 0;
    std::vector<uint64_t> m_offsets;
};

// The characters taken as part of a tag name; the name ends at the first other one.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
        || c == '.' || c == '-';
}

// One past the '>' that ends the markup opening at `at`, npos when none does.
// Quoted values may hold a '>', and parsers differ in whether they read them
// so: where the two readings disagree, the caller refuses the document.
size_t endOfMarkup(std::string_view text, size_t at, bool quoted)
{
    // With quoted false the first '>' ends the markup; with quoted true a '>' inside quotes is
    // skipped. The caller compares the two results.
    char quote = 0;
    for (size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (quoted && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The same bounds for an XML document, found by a scan of its markup as
// libplist's parser reads it: comments, CDATA sections and processing
// instructions are skipped whole, so a closing tag written inside one closes
// nothing. What two parsers could read two ways (attributes on a value's tag,
// quotes around a '>', a document type of its own) is refused rather than
// guessed at. The parser frees what it built when it fails, recursively, so
// the depth is held at every point of the document, not only for a whole
// one. XML cannot share values: nesting and element count are all there is.
ErrorOr<void> checkXML(std::string_view text, const PropertyList::Limits& limits)
{
    // XML allows no NUL, and libplist aborts on a key that holds one.
    if (text.find('\0') != std::string_view::npos)
        return readError("the XML document holds a NUL character");
    // A numeric reference made only of zeros, such as &#0; or &#x000;, would decode to NUL; one
    // with no digits at all is left alone.
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        size_t digits = at + 2;
        bool hex = digits < text.size() && (text[digits] == 'x' || text[digits] == 'X');
        if (hex)
            ++digits;
        size_t end = digits;
        while (end < text.size() && text[end] == '0')
            ++end;
        if (end > digits && end < text.size() && text[end] == ';')
            return readError("the XML document refers to a NUL character");
    }
    auto unclear = [] { return readError("the XML document holds markup that cannot be read one way only"); };
    // Returns npos when the terminator is missing, which ends the scan.
    auto skipPast = [&](size_t from, std::string_view end) {
        size_t found = text.find(end, from);
        return found == std::string_view::npos ? found : found + end.size();
    };
    // The open collections, innermost last: true for a dictionary.
    std::vector<bool> open;
    // Opening tags only, compared with maxNodes.
    size_t elements = 0;
    size_t at = text.find('<');
    while (at != std::string_view::npos) {
        std::string_view rest = text.substr(at);
        size_t next;
        if (rest.starts_with("<!--")) {
            next = skipPast(at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = skipPast(at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = skipPast(at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            // A document type with an internal subset may declare entities
            // and markup of its own; no property list has one.
            next = endOfMarkup(text, at, false);
            // A declaration is refused if the two readings of its end disagree, or if it holds
            // '[', which starts an internal subset.
            if (next != endOfMarkup(text, at, true)
                || (next != std::string_view::npos && text.substr(at, next - at).find('[') != std::string_view::npos))
                return unclear();
        } else {
            // A closing tag's name starts after "</".
            bool closing = rest.starts_with("</");
            size_t nameAt = at + (closing ? 2 : 1);
            size_t nameEnd = nameAt;
            while (nameEnd < text.size() && isNameChar(text[nameEnd]))
                ++nameEnd;
            std::string_view name = text.substr(nameAt, nameEnd - nameAt);
            next = endOfMarkup(text, at, false);
            // An unterminated tag ends the scan.
            if (next == std::string_view::npos)
                break;
            // Only the document's root tag carries attributes.
            std::string_view tail = text.substr(nameEnd, next - nameEnd);
            // The plist tag may carry attributes, but only where both readings of its end agree.
            if (name == "plist" && !closing) {
                if (next != endOfMarkup(text, at, true))
                    return unclear();
            } else if (tail != ">" && tail != "/>" && tail != " >" && tail != " />") {
                return unclear();
            }
            // Only arrays and dictionaries nest; other elements count towards the total but open
            // nothing.
            bool collection = name == "array" || name == "dict";
            if (closing) {
                if (collection) {
                    // A closing collection tag must match the innermost open one in kind, so
                    // "</array>" inside an open dict is refused.
                    if (open.empty() || open.back() != (name == "dict"))
                        return readError("the XML document closes a collection it did not open");
                    open.pop_back();
                }
            } else {
                if (++elements > limits.maxNodes)
                    return tooManyValues();
                // A self-closed "<array/>" counts as an element but opens nothing.
                if (collection && !tail.ends_with("/>")) {
                    open.push_back(name == "dict");
                    if (open.size() > limits.maxDepth)
                        return readError("the document nests deeper than allowed");
                }
            }
        }
        if (next == std::string_view::npos)
            break;
        // The search resumes after the whole markup, so text inside a skipped comment or CDATA
        // section is never read as tags.
        at = text.find('<', next);
    }
    return {};
}

// The XML form writes a UID as a dictionary of one integer under "CF$UID".
bool isXMLUID(const std::vector<std::pair<std::string, PropertyList>>& entries)
{
    // A negative integer under the key is not a UID, so such a dictionary stays a dictionary.
    return entries.size() == 1 && entries[0].first == "CF$UID" && entries[0].second.isInteger()
        && entries[0].second.integer() >= 0;
}

// A binary string marked ASCII comes out of libplist with whatever bytes it
// holds, and its writer cuts such text short: taken in, the string would
// lose its tail at the next save.
Error notUtf8()
{
    return readError("a string is not valid UTF-8");
}

// Converts a libplist node and its children recursively; the root is depth 0, and depth is checked
// on entry so the recursion never goes past maxDepth.
ErrorOr<PropertyList> fromNode(plist_t node, size_t depth, const PropertyList::Limits& limits, bool xml)
{
    if (depth > limits.maxDepth)
        return readError("the document nests deeper than allowed");
    switch (plist_get_node_type(node)) {
    // Entries are gathered in order and handed to fromEntries, which merges duplicate keys.
    case PLIST_DICT: {
        std::vector<std::pair<std::string, PropertyList>> entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value ends the iteration; the key may still have been allocated and is freed.
            if (!value) {
                std::free(key);
                break;
            }
            // A null key is taken as the empty string.
            std::string keyText = key ? key : "";
            std::free(key);
            if (!isValidUtf8(keyText)) {
                // The iterator is allocated by libplist and freed on every way out of the loop.
                std::free(it);
                return notUtf8();
            }
            auto child = fromNode(value, depth + 1, limits, xml);
            if (child.isError()) {
                std::free(it);
                return child.error();
            }
            entries.emplace_back(std::move(keyText), child.releaseValue());
        }
        std::free(it);
        // Only the XML form writes UIDs as dictionaries; the binary form has its own UID type.
        if (xml && isXMLUID(entries))
            return PropertyList(PropertyList::UID { static_cast<uint64_t>(entries[0].second.integer()) });
        return PropertyList(PropertyList::Dictionary::fromEntries(std::move(entries)));
    }
    case PLIST_ARRAY: {
        // libplist finds an element by its index with a walk from the first
        // one, so indexing every element would cost time quadratic in the
        // array's length; its iterator steps from one element to the next.
        PropertyList::Array array;
        // Reserved from the array's size so that appending the converted elements never
        // reallocates.
        array.reserve(plist_array_get_size(node));
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (!item)
                break;
            auto child = fromNode(item, depth + 1, limits, xml);
            if (child.isError()) {
                std::free(it);
                return child.error();
            }
            array.push_back(child.releaseValue());
        }
        std::free(it);
        return PropertyList(std::move(array));
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        // The length comes from libplist, so the text is kept in full rather than cut at the first
        // NUL.
        std::string text(p ? p : "", p ? length : 0);
        if (!isValidUtf8(text))
            return notUtf8();
        return PropertyList(std::move(text));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        auto bytes = reinterpret_cast<const uint8_t*>(p);
        // A null data pointer gives empty data.
        return PropertyList(p ? PropertyList::Data(bytes, bytes + length) : PropertyList::Data {});
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // libplist keeps negative integers as their two's complement.
        return PropertyList(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PropertyList(v);
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PropertyList(v != 0);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Whole seconds plus microseconds as a fraction: sec 10 and usec 500000 give 10.5.
        return PropertyList(PropertyList::Date { sec + usec / 1e6 });
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return PropertyList(PropertyList::UID { v });
    }
    default:
        // Any other node type fails the whole conversion.
        return readError("it holds a value of an unknown kind");
    }
}

// Depth never passes kDepthFreedRecursively, whatever the caller asks for, so a tree that passed
// the checks can be freed recursively.
PropertyList::Limits withinCeilings(PropertyList::Limits limits)
{
    limits.maxDepth = std::min(limits.maxDepth, kDepthFreedRecursively);
    return limits;
}

// The holder owns the tree before the null check, so every exit frees it.
ErrorOr<PropertyList> finish(plist_t root, const PropertyList::Limits& limits, bool xml)
{
    PlistHolder holder { root };
    if (!root)
        return readError("it is not a property list");
    auto value = fromNode(root, 0, limits, xml);
    // Only a finished conversion proves the depth; on error the destructor measures the tree
    // before freeing it.
    holder.measured = !value.isError();
    return value;
}

// Every write error uses code 2, with its own message prefix.
Error writeError(std::string message)
{
    return Error(kPropertyListDomain, 2, "The property list cannot be written: " + message + ".");
}

// A `List` that is not const is let go a part at a time as it is handed
// over: an archive of 20,000 items is tens of megabytes in our form, which
// need not stay beside libplist's larger copy while its writer runs.
template <typename List>
ErrorOr<plist_t> toNode(List& value, size_t depth)
{
    // Called on a non-const value, each part is reset as soon as it is converted; on a const one
    // nothing is changed.
    constexpr bool releasing = !std::is_const_v<List>;
    // Writing uses the default depth limit, not one a caller chose.
    if (depth > PropertyList::Limits {}.maxDepth)
        return writeError("it nests too deep");
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        plist_t dict = plist_new_dict();
        // On failure both the new child and the dictionary being built are freed, since the child
        // is not yet attached to it.
        auto add = [&](const std::string& key, auto& item) -> ErrorOr<void> {
            auto child = toNode(item, depth + 1);
            // The key is checked only after its value is converted, so a bad key frees a finished
            // child.
            if (child.isError() || key.find('\0') != std::string::npos || !isValidUtf8(key)) {
                if (!child.isError())
                    plist_free(*child);
                plist_free(dict);
                if (child.isError())
                    return child.error();
                return writeError(key.find('\0') != std::string::npos ? "a key holds a NUL character" : "a key is not valid UTF-8");
            }
            // Once set, the child belongs to the dictionary and is freed along with it.
            plist_dict_set_item(dict, key.c_str(), *child);
            return {};
        };
        if constexpr (releasing) {
            // The entries are moved out of the dictionary, and each value is reset right after
            // conversion so that its memory goes before the next one is built.
            for (auto& [key, item] : value.dictionary().takeEntries()) {
                MONTRELLE_TRY(add(key, item));
                item = PropertyList();
            }
        } else {
            for (const auto& [key, item] : value.dictionary())
                MONTRELLE_TRY(add(key, item));
        }
        return dict;
    }
    case PropertyList::Type::Array: {
        plist_t array = plist_new_array();
        // Each element is reset right after it is appended when releasing.
        for (auto& item : value.array()) {
            auto child = toNode(item, depth + 1);
            if (child.isError()) {
                plist_free(array);
                return child.error();
            }
            plist_array_append_item(array, *child);
            if constexpr (releasing)
                item = PropertyList();
        }
        return array;
    }
    case PropertyList::Type::String:
        // libplist takes C strings: a NUL would silently cut the text short.
        if (value.string().find('\0') != std::string::npos)
            return writeError("a string holds a NUL character");
        // Nor does its binary writer carry bytes that are not UTF-8 whole.
        if (!isValidUtf8(value.string()))
            return writeError("a string is not valid UTF-8");
        return plist_new_string(value.string().c_str());
    case PropertyList::Type::Data:
        return plist_new_data(reinterpret_cast<const char*>(value.data().data()), value.data().size());
    case PropertyList::Type::Integer:
        // Negative integers are stored as their two's complement, the same form the read side
        // casts back.
        return plist_new_uint(static_cast<uint64_t>(value.integer()));
    case PropertyList::Type::Real:
        return plist_new_real(value.real());
    case PropertyList::Type::Boolean:
        return plist_new_bool(value.boolean() ? 1 : 0);
    case PropertyList::Type::Date: {
        double seconds = value.date().seconds;
        // Dates outside kLimitSeconds or not finite are refused before the cast to 32 bits.
        if (!std::isfinite(seconds) || std::fabs(seconds) > PropertyList::Date::kLimitSeconds)
            return writeError("a date is out of range");
        double whole = std::floor(seconds);
        // Seconds are split with floor, so the microseconds are never negative: -1.25 becomes -2
        // seconds and 750000 microseconds.
        return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround((seconds - whole) * 1e6)));
    }
    case PropertyList::Type::UID:
        return plist_new_uid(value.uid().value);
    }
    // Reached only if the value's type matched none of the cases above.
    return writeError("it holds a value of an unknown kind");
}

}

// Linear scan returning the first match; set and fromEntries keep keys unique.
const PropertyList* PropertyList::Dictionary::find(std::string_view key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

PropertyList* PropertyList::Dictionary::find(std::string_view key)
{
    // The non-const lookup reuses the const one and casts away const on the result.
    return const_cast<PropertyList*>(std::as_const(*this).find(key));
}

// Replacing an existing key keeps its place in the order.
void PropertyList::Dictionary::set(std::string key, PropertyList value)
{
    if (auto* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

// Duplicate keys keep the place of the first and the value of the last: a=1, b=2, a=3 gives a=3,
// b=2.
PropertyList::Dictionary PropertyList::Dictionary::fromEntries(std::vector<std::pair<std::string, PropertyList>> entries)
{
    Dictionary dict;
    std::unordered_map<std::string_view, size_t> placeOf;
    placeOf.reserve(entries.size());
    // The map holds views of the keys stored in m_entries; reserving here means no reallocation
    // moves those strings while the views are in use.
    dict.m_entries.reserve(entries.size());
    for (auto& [key, value] : entries) {
        auto found = placeOf.find(key);
        if (found != placeOf.end()) {
            dict.m_entries[found->second].second = std::move(value);
            continue;
        }
        dict.m_entries.emplace_back(std::move(key), std::move(value));
        placeOf.emplace(dict.m_entries.back().first, dict.m_entries.size() - 1);
    }
    return dict;
}

// Removes only the first match and keeps the order of the rest.
bool PropertyList::Dictionary::remove(std::string_view key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

PropertyList::PropertyList(Dictionary v)
    : m_value(std::move(v))
{
}
PropertyList::PropertyList(Array v)
    : m_value(std::move(v))
{
}
PropertyList::PropertyList(std::string v)
    : m_value(std::move(v))
{
}
// Without this overload a string literal would convert to bool rather than to std::string.
PropertyList::PropertyList(const char* v)
    : m_value(std::string(v))
{
}
PropertyList::PropertyList(Data v)
    : m_value(std::move(v))
{
}
PropertyList::PropertyList(int64_t v)
    : m_value(v)
{
}
// Without this overload an int argument would be ambiguous between the int64_t, double and bool
// constructors.
PropertyList::PropertyList(int v)
    : m_value(int64_t(v))
{
}
PropertyList::PropertyList(double v)
    : m_value(v)
{
}
PropertyList::PropertyList(bool v)
    : m_value(v)
{
}
PropertyList::PropertyList(Date v)
    : m_value(v)
{
}
PropertyList::PropertyList(UID v)
    : m_value(v)
{
}

// Relies on Type's enumerators being listed in the same order as the variant's alternatives.
PropertyList::Type PropertyList::type() const
{
    return static_cast<Type>(m_value.index());
}

// Each const accessor asserts the type before std::get, which would otherwise throw.
#define MONTRELLE_PLIST_ACCESSOR(ReturnType, name, Alternative)                                     \
    ReturnType PropertyList::name() const                                                           \
    {                                                                                               \
        MONTRELLE_ASSERT(std::holds_alternative<Alternative>(m_value), #name "() of another type"); \
        return std::get<Alternative>(m_value);                                                      \
    }
MONTRELLE_PLIST_ACCESSOR(const PropertyList::Dictionary&, dictionary, Dictionary)
MONTRELLE_PLIST_ACCESSOR(const PropertyList::Array&, array, Array)
MONTRELLE_PLIST_ACCESSOR(const std::string&, string, std::string)
MONTRELLE_PLIST_ACCESSOR(const PropertyList::Data&, data, Data)
MONTRELLE_PLIST_ACCESSOR(int64_t, integer, int64_t)
MONTRELLE_PLIST_ACCESSOR(double, real, double)
MONTRELLE_PLIST_ACCESSOR(bool, boolean, bool)
MONTRELLE_PLIST_ACCESSOR(PropertyList::Date, date, Date)
MONTRELLE_PLIST_ACCESSOR(PropertyList::UID, uid, UID)
#undef MONTRELLE_PLIST_ACCESSOR

PropertyList::Dictionary& PropertyList::dictionary()
{
    // The mutable accessors make the same type check as the const ones.
    MONTRELLE_ASSERT(isDictionary(), "dictionary() of another type");
    return std::get<Dictionary>(m_value);
}

PropertyList::Array& PropertyList::array()
{
    MONTRELLE_ASSERT(isArray(), "array() of another type");
    return std::get<Array>(m_value);
}

// A value that is not a dictionary has no keys, so the lookup returns null.
const PropertyList* PropertyList::find(std::string_view key) const
{
    return isDictionary() ? dictionary().find(key) : nullptr;
}

const char* PropertyList::typeName(Type type)
{
    switch (type) {
    case Type::Dictionary:
        return "dictionary";
    case Type::Array:
        return "array";
    case Type::String:
        return "string";
    case Type::Data:
        return "data";
    case Type::Integer:
        return "integer";
    case Type::Real:
        return "real";
    case Type::Boolean:
        return "boolean";
    case Type::Date:
        return "date";
    case Type::UID:
        return "UID";
    }
    return "unknown";
}

// The six-byte prefix alone chooses the binary reader, and the binary check then refuses any
// version other than "bplist00"; anything else is read as XML.
ErrorOr<PropertyList> PropertyList::read(std::span<const uint8_t> bytes, const Limits& limits)
{
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0)
        return readBinary(bytes, limits);
    return readXML(bytes, limits);
}

ErrorOr<PropertyList> PropertyList::readXML(std::span<const uint8_t> bytes, const Limits& asked)
{
    // The size check uses the capped limits, the same ones the scan and conversion use.
    Limits limits = withinCeilings(asked);
    if (bytes.size() > limits.maxBytes)
        return readError("it is larger than allowed");
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Text without a plist tag is refused before the markup scan.
    if (text.find("<plist") == std::string_view::npos)
        return readError("it is not a property list");
    MONTRELLE_TRY(checkXML(text, limits));
    plist_t root = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
    // Read as XML, so CF$UID dictionaries become UIDs.
    return finish(root, limits, true);
}

ErrorOr<PropertyList> PropertyList::readBinary(std::span<const uint8_t> bytes, const Limits& asked)
{
    Limits limits = withinCeilings(asked);
    if (bytes.size() > limits.maxBytes)
        return readError("it is larger than allowed");
    BinaryChecker checker(bytes, limits);
    // libplist parses the bytes only after the whole object graph has passed the check.
    MONTRELLE_TRY(checker.check());
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    return finish(root, limits, false);
}

ErrorOr<std::vector<uint8_t>> PropertyList::write(Format format) const&
{
    // The source stays intact; the whole libplist tree is built beside it.
    return writeNode(MONTRELLE_TRY(toNode(*this, 0)), format);
}

ErrorOr<std::vector<uint8_t>> PropertyList::write(Format format) &&
{
    // *this is non-const here, so toNode releases each part as it converts it, and the value is
    // left empty afterwards even if the conversion failed.
    auto node = toNode(*this, 0);
    *this = PropertyList();
    return writeNode(MONTRELLE_TRY(std::move(node)), format);
}

ErrorOr<std::vector<uint8_t>> PropertyList::writeNode(void* node, Format format)
{
    // The holder frees the tree on every return, after its output has been copied.
    PlistHolder holder { node };
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::XML)
        plist_to_xml(holder.node, &out, &length);
    else
        plist_to_bin(holder.node, &out, &length);
    // A null buffer means no output was produced, which is an error rather than an empty document.
    if (!out)
        return writeError("libplist produced no output");
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + length);
    // The buffer is freed with the call that matches the format that made it.
    if (format == Format::XML)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    return bytes;
}

}
