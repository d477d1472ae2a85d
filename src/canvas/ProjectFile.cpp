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

Error refused(std::string message, std::optional<Error> underlying = std::nullopt)
{
    return Error(kDomain, 1, "This is not a readable Montrelle project: " + message + ".",
        underlying ? std::make_shared<Error>(*underlying) : nullptr);
}

template <typename Record>
ErrorOr<std::vector<Record>> decodeRecords(const PropertyList& entry, const char* key)
{
    if (!entry.isData())
        return refused(std::string("\"") + key + "\" holds " + PropertyList::typeName(entry.type()) + ", not an archive");
    auto unarchiver = KeyedUnarchiver::fromData(entry.data());
    if (unarchiver.isError())
        return refused(std::string("\"") + key + "\" is damaged", unarchiver.error());
    unarchiver->allowClass(std::string(Record::className));
    auto records = unarchiver->template decodeRootArray<Record>();
    if (records.isError())
        return refused(std::string("\"") + key + "\" is damaged", records.error());
    return records;
}

// Whether the bytes begin as a property list does, XML or binary, after any
// byte-order mark and white space: a damaged collage still does.
bool beginsAsPropertyList(std::span<const uint8_t> bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 4096));
    if (text.starts_with("bplist"))
        return true;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    size_t start = text.find_first_not_of(" \t\r\n");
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
    record.setNvpRect(windowFrame);
    page.page.toRecord(record, int(page.items.size()));
    records.page = std::move(record);
    return records;
}

ProjectFile::Contents ProjectFile::contents(Records records)
{
    Contents contents;
    if (!records.page)
        return contents;
    contents.windowFrame = records.page->nvpRect();
    PageState page;
    page.page = Page::fromRecord(*records.page);
    page.items.reserve(records.nodes.size());
    for (const NodeViewProperty& record : records.nodes) {
        bool cut = false;
        page.items.push_back(PageState::Item::fromRecord(record, &cut));
        contents.cutTexts += cut ? 1 : 0;
    }
    contents.page = std::move(page);
    return contents;
}

ErrorOr<std::vector<uint8_t>> ProjectFile::write(const PageState& page, const Rect& windowFrame)
{
    Records saved = records(page, windowFrame);
    return writeRecords(saved.nodes, *saved.page);
}

ErrorOr<std::vector<uint8_t>> ProjectFile::writeRecords(const std::vector<NodeViewProperty>& nodes, const CreatingCardProperty& page)
{
    auto nvpNodes = MONTRELLE_TRY(KeyedArchiver::archivedArray(nodes));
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
    if (!beginsAsPropertyList(bytes))
        return Error(kDomain, kNotACollage, "This file is not a Montrelle collage.");
    auto plist = PropertyList::read(bytes);
    if (plist.isError())
        return refused("its contents are cut short or damaged", plist.error());
    if (!plist->isDictionary())
        return refused(std::string("its root is ") + PropertyList::typeName(plist->type()) + ", not a dictionary");

    // A key a flipped byte has damaged must not pass for a missing page
    // record: the page would open blank and a save would lose the settings.
    for (const auto& [key, value] : plist->dictionary()) {
        if (key != "nvpNodes" && key != "ccpNodes")
            return refused("its root holds \"" + key + "\", which is not a project's entry");
    }

    const PropertyList* nvpNodes = plist->find("nvpNodes");
    if (!nvpNodes)
        return refused("it has no item records (\"nvpNodes\")");
    auto nodes = MONTRELLE_TRY(decodeRecords<NodeViewProperty>(*nvpNodes, "nvpNodes"));

    Records records;
    records.nodes = std::move(nodes);
    if (const PropertyList* ccpNodes = plist->find("ccpNodes")) {
        auto pages = MONTRELLE_TRY(decodeRecords<CreatingCardProperty>(*ccpNodes, "ccpNodes"));
        // The document keeps a single page record; later ones were never written.
        if (!pages.empty())
            records.page = std::move(pages.front());
    }
    return records;
}

ErrorOr<ProjectFile::Contents> ProjectFile::readFromPath(const std::string& path)
{
    auto records = MONTRELLE_TRY(readRecordsFromPath(path));
    FileSystem::removeStaleTemporaries(path);
    return contents(std::move(records));
}

ErrorOr<ProjectFile::Records> ProjectFile::readRecordsFromPath(const std::string& path)
{
    auto bytes = MONTRELLE_TRY(FileSystem::readFile(path, PropertyList::Limits {}.maxBytes));
    return readRecords(bytes);
}

}
