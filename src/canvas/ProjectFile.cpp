/*
 * Turns a page into the bytes of a project file and back. Saving goes from the page state to item
 * and page records, then to two keyed archives under nvpNodes and ccpNodes in an XML property
 * list. Reading runs the other way: readRecords checks the bytes, refuses unknown root keys and
 * decodes each entry, and contents rebuilds a PageState from the records, counting the texts it
 * cut. Each refusal becomes an error in the project domain, worded for the user, with the
 * lower-level error kept beneath it.
 */
#include "canvas/ProjectFile.h"

#include <algorithm>
#include <string_view>

#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/archive/PropertyList.h"
#include "platform/core/FileSystem.h"

namespace montrelle {

namespace {

constexpr const char* kDomain = ProjectFile::kErrorDomain;

// Wraps a whole-file failure in the user's sentence with code 1, keeping any lower error beneath
// it as a shared copy.
Error refused(std::string message, std::optional<Error> underlying = std::nullopt)
{
    return Error(kDomain, 1, "This is not a readable Montrelle project: " + message + ".",
        underlying ? std::make_shared<Error>(*underlying) : nullptr);
}

// What the user calls the records under each of the file's two entries.
struct Entry {
    const char* key;
    const char* name;
};
// These keys must match the ones writeRecords sets at the root; readRecords refuses any other root
// key.
constexpr Entry kItems { "nvpNodes", "The collage's photo and text items" };
constexpr Entry kPageSettings { "ccpNodes", "The collage's page settings" };

// An entry refused, in the user's words: the archive's own message, kept
// beneath for the log, names classes and keys only its reader knows.
Error entryRefused(const Entry& entry, const Error& failure, const std::string& refusedKey)
{
    auto beneath = std::make_shared<Error>(failure);
    // An overlong text gets its own message, which states the byte limit in megabytes (shifted
    // right by 20) and the character limit. For example, a limit of 8388608 bytes would read as 8
    // MB.
    if (failure.domain == KeyedUnarchiver::kErrorDomain && failure.code == KeyedUnarchiver::kTooLarge && refusedKey == "textstring")
        return Error(kDomain, 1, "A text in this collage is too long to open: it takes more than "
                + std::to_string(KeyedUnarchiver::kMaxValueBytes >> 20) + " MB, and a text item holds at most "
                + std::to_string(PageState::Item::kMaxTextCharacters) + " characters.",
            beneath);
    std::string why = "the file is damaged";
    if (failure.domain == KeyedUnarchiver::kErrorDomain) {
        switch (failure.code) {
        case KeyedUnarchiver::kNotAnArchive:
            why = "their part of the file is cut short or damaged";
            break;
        case KeyedUnarchiver::kTooLarge:
            // refusedKey names the key being read when the limit was reached, so overlong paths
            // and font names get their own wording; any other key gets the generic sentence.
            why = refusedKey == "imgfile" || refusedKey == "strBackgroundImage" ? "a picture's file name is longer than any a disk holds"
                : refusedKey == "fontname"                                       ? "a font name is longer than any font's"
                                                                                 : "a value is larger than a collage ever holds";
            break;
        case KeyedUnarchiver::kClassNotAllowed:
            why = "the file holds records of another kind in their place";
            break;
        case KeyedUnarchiver::kOverShared:
            why = "the file is damaged: it refers to its records far more often than a saved collage does";
            break;
        default:
            why = "the file is damaged: a value is missing, of the wrong kind or out of range";
        }
    }
    return Error(kDomain, 1, std::string(entry.name) + " could not be read: " + why + ".", beneath);
}

template <typename Record>
ErrorOr<std::vector<Record>> decodeRecords(const PropertyList& value, const Entry& entry)
{
    // Each entry must be a data blob holding its own keyed archive; anything else is refused
    // before any unarchiving.
    if (!value.isData())
        return Error(kDomain, 1, std::string(entry.name) + " could not be read: the file holds something else in their place.");
    auto unarchiver = KeyedUnarchiver::fromData(value.data());
    if (unarchiver.isError())
        return entryRefused(entry, unarchiver.error(), {});
    unarchiver->allowClass(std::string(Record::className));
    auto records = unarchiver->template decodeRootArray<Record>();
    // refusedKey is read only after a failed decode, so the message can name the field that broke.
    if (records.isError())
        return entryRefused(entry, records.error(), unarchiver->refusedKey());
    return records;
}

// Whether the bytes begin as a property list does, XML or binary, after any
// byte-order mark and white space: a damaged collage still does.
bool beginsAsPropertyList(std::span<const uint8_t> bytes)
{
    // At most the first 4096 bytes are examined; a binary list is recognised by its bplist magic
    // at offset 0, before any byte-order mark is handled.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 4096));
    if (text.starts_with("bplist"))
        return true;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    size_t start = text.find_first_not_of(" \t\r\n");
    // After a UTF-8 byte-order mark and white space are skipped, XML must begin with '<'; empty or
    // all-white-space input gives false.
    return start != std::string_view::npos && text.substr(start).starts_with("<");
}

}

ProjectFile::Records ProjectFile::records(const PageState& page, const Rect& windowFrame)
{
    Records records;
    records.nodes.reserve(page.items.size());
    for (const PageState::Item& item : page.items)
        records.nodes.push_back(item.toRecord());
    CreatingCardProperty record;
    // The window frame travels in the page record's nvpRect, which Page::toRecord does not touch.
    record.setNvpRect(windowFrame);
    page.page.toRecord(record, int(page.items.size()));
    records.page = std::move(record);
    return records;
}

ProjectFile::Contents ProjectFile::contents(Records records)
{
    Contents contents;
    // Without a page record nothing is rebuilt, even when items were decoded.
    if (!records.page)
        return contents;
    contents.windowFrame = records.page->nvpRect();
    PageState page;
    page.page = Page::fromRecord(*records.page);
    page.items.reserve(records.nodes.size());
    for (const NodeViewProperty& record : records.nodes) {
        bool cut = false;
        page.items.push_back(PageState::Item::fromRecord(record, &cut));
        // Counts the items whose text was cut, not the characters removed.
        contents.cutTexts += cut ? 1 : 0;
    }
    contents.page = std::move(page);
    return contents;
}

ErrorOr<std::vector<uint8_t>> ProjectFile::write(const PageState& page, const Rect& windowFrame)
{
    Records saved = records(page, windowFrame);
    // records sets page on every path, so saved.page is never empty here.
    return writeRecords(saved.nodes, *saved.page);
}

ErrorOr<std::vector<uint8_t>> ProjectFile::writeRecords(const std::vector<NodeViewProperty>& nodes, const CreatingCardProperty& page)
{
    auto nvpNodes = MONTRELLE_TRY(KeyedArchiver::archivedArray(nodes));
    // The page settings are written as a one-element array, the shape readRecords expects under
    // ccpNodes.
    auto ccpNodes = MONTRELLE_TRY(KeyedArchiver::archivedArray(std::vector<CreatingCardProperty> { page }));
    PropertyList::Dictionary root;
    root.set("nvpNodes", PropertyList(std::move(nvpNodes)));
    root.set("ccpNodes", PropertyList(std::move(ccpNodes)));
    return PropertyList(std::move(root)).write(PropertyList::Format::XML);
}

ErrorOr<ProjectFile::Contents> ProjectFile::read(std::span<const uint8_t> bytes)
{
    return contents(MONTRELLE_TRY(readRecords(bytes)));
}

ErrorOr<ProjectFile::Records> ProjectFile::readRecords(std::span<const uint8_t> bytes)
{
    // Checking the first bytes before parsing gives an unrelated file kNotACollage instead of the
    // damaged-project message.
    if (!beginsAsPropertyList(bytes))
        return Error(kDomain, kNotACollage, "This file is not a Montrelle collage.");
    auto plist = PropertyList::read(bytes);
    if (plist.isError())
        return refused("its contents are cut short or damaged", plist.error());
    if (!plist->isDictionary())
        return refused("it holds something other than a collage");

    // A key a flipped byte has damaged must not pass for a missing page
    // record: the page would open blank and a save would lose the settings.
    for (const auto& [key, value] : plist->dictionary()) {
        // Any other root key refuses the whole file, for example ccpNodes with one flipped letter.
        if (key != kItems.key && key != kPageSettings.key)
            return refused("it holds \"" + key + "\", which is not a project's entry");
    }

    const PropertyList* nvpNodes = plist->find(kItems.key);
    // The item entry is required even when it is empty; the page entry may be absent, which leaves
    // records.page empty.
    if (!nvpNodes)
        return refused("it holds no items, not even an empty list of them");
    auto nodes = MONTRELLE_TRY(decodeRecords<NodeViewProperty>(*nvpNodes, kItems));

    Records records;
    records.nodes = std::move(nodes);
    if (const PropertyList* ccpNodes = plist->find(kPageSettings.key)) {
        auto pages = MONTRELLE_TRY(decodeRecords<CreatingCardProperty>(*ccpNodes, kPageSettings));
        // The document keeps a single page record; later ones were never written.
        if (!pages.empty())
            records.page = std::move(pages.front());
    }
    return records;
}

ErrorOr<ProjectFile::Contents> ProjectFile::readFromPath(const std::string& path)
{
    auto records = MONTRELLE_TRY(readRecordsFromPath(path));
    // Stale temporaries next to the file are removed only after its records have decoded, so a
    // failed open leaves them in place.
    FileSystem::removeStaleTemporaries(path);
    return contents(std::move(records));
}

ErrorOr<ProjectFile::Records> ProjectFile::readRecordsFromPath(const std::string& path)
{
    auto bytes = MONTRELLE_TRY(FileSystem::readFile(path, PropertyList::Limits {}.maxBytes));
    return readRecords(bytes);
}

}
