#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/ProjectFile.h"
#include "platform/archive/KeyedArchiver.h"

namespace montrelle::test {
namespace {

// An item record that no other record repeats, so that the archive holds
// every one of them and a record read back in the wrong place shows.
NodeViewProperty itemRecord(size_t i, size_t captionLength = 0)
{
    NodeViewProperty record;
    double x = static_cast<double>(i % 977);
    double y = static_cast<double>(i / 977);
    record.setNvpRect({ { x, y }, { 100 + x, 80 + y } });
    record.setNvpRotation(static_cast<double>(i % 360));
    if (i % 3 == 0) {
        record.setIsText(true);
        std::string caption = "caption " + std::to_string(i);
        record.setTextstring(caption + std::string(captionLength > caption.size() ? captionLength - caption.size() : 0, 'x'));
    } else {
        record.setImgfile("/photos/" + std::to_string(i) + ".jpg");
    }
    return record;
}

// The error and every error under it, for a failure message.
std::string chain(const Error& error)
{
    std::string text = error.message;
    for (const Error* e = error.underlying.get(); e; e = e->underlying.get())
        text += " / " + e->message;
    return text;
}

size_t archiveSize(const std::vector<NodeViewProperty>& records)
{
    auto archive = KeyedArchiver::archivedArray(records);
    EXPECT_FALSE(archive.isError());
    return archive.isError() ? 0 : archive->size();
}

// Archives past 64 KiB are written with 3-byte offsets, past 16 MiB with
// 4-byte ones; each size here is passed by adding items until the item
// archive is larger than it. Past 1 MiB the items added carry long captions,
// so that 20 MiB takes a few hundred items rather than two hundred thousand.
TEST(LargeProjectFile, ItemArchivesOfEveryOffsetWidthSaveAndOpenWhole)
{
    constexpr size_t kLongCaption = 64 << 10;
    const size_t sizes[] = { 1 << 10, 1 << 16, 1 << 20, 20 << 20 };
    std::vector<NodeViewProperty> records;
    CreatingCardProperty page;
    page.setNtype(4);
    for (size_t target : sizes) {
        SCOPED_TRACE(target);
        size_t size = archiveSize(records);
        while (size <= target) {
            // Grow by the estimated shortfall and a little more, so that each
            // size takes a few archive passes rather than one per item.
            bool large = target > (1 << 20);
            size_t perItem = large ? kLongCaption : records.empty() ? 64 : std::max<size_t>(1, size / records.size());
            size_t more = (target - size) / perItem + 1 + (large ? 0 : records.size() / 50);
            for (size_t i = 0; i < more; ++i) {
                // A third of the items are texts: a large step adds three
                // items for every long caption it needs.
                size_t n = records.size();
                records.push_back(itemRecord(n, large ? kLongCaption : 0));
                if (large && n % 3 != 0)
                    ++more;
            }
            size = archiveSize(records);
        }
        auto bytes = ProjectFile::writeRecords(records, page);
        ASSERT_FALSE(bytes.isError()) << chain(bytes.error());
        auto contents = ProjectFile::readRecords(*bytes);
        ASSERT_FALSE(contents.isError()) << chain(contents.error());
        ASSERT_EQ(contents->nodes.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            if (!(contents->nodes[i] == records[i])) {
                ADD_FAILURE() << "record " << i << " of " << records.size() << " came back changed";
                break;
            }
        }
        ASSERT_TRUE(contents->page.has_value());
        EXPECT_EQ(contents->page->ntype(), 4);
    }
}

}
}
