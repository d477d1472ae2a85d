// The project file read into and written from the page value: what a save
// writes opens as the same value, and what a file holds is held to what a
// page takes on the way in.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/ProjectFile.h"

using namespace montrelle;

namespace {

// Values a file keeps exactly: turns and the angle as floats.
PageState samplePage()
{
    PageState state;
    PageState::Item photo;
    photo.frame = { 10.25, 20, 300, 200 };
    photo.rotation = 12.5;
    photo.photoFrame = { -5, -6, 310.5, 212 };
    photo.photoRotation = -0.25;
    photo.imagepath = "/home/ann/Pictures/beach.jpg";
    // As a drop leaves it: the picture stretched to its frame, the turn
    // its setter compares with the one it stands at.
    photo.photoScaling = ImageView::ImageScaling::AxesIndependently;
    photo.photoSetRotation = photo.photoRotation;
    PageState::Item text;
    text.isText = true;
    text.frame = { 400, 50, 220, 80 };
    text.rotation = -3;
    text.photoHidden = true;
    text.text.textstring = "Hello, «collage» & <friends>";
    text.text.fontname = "Helvetica-Bold";
    text.text.nfontSize = 36;
    text.text.textAlignModel = 2;
    text.text.textcolor = Color::rgb(0.5, 0.25, 1);
    text.text.textshadowcolor = Color::gray(0.2, 0.5);
    text.text.tsblur = 0.5f;
    text.text.isShadow = false;
    text.text.tsoffsetX = 2;
    text.text.tsoffsetY = -3.5f;
    // A slot without a photo.
    PageState::Item slot;
    slot.frame = { 0, 0, 100, 100 };
    state.items = { photo, text, slot };
    // The views' own coordinates span their frames.
    for (PageState::Item& item : state.items) {
        item.bounds = { { 0, 0 }, item.frame.size };
        item.photoBounds = { { 0, 0 }, item.photoFrame.size };
    }

    Page& page = state.page;
    page.layout = 3;
    page.nRow = 2;
    page.nCol = 3;
    page.nTotalView = 3;
    page.pixelSize = { 1600, 1200 };
    page.appearance.nPlace = 12;
    page.appearance.padrect = { 5, 6, 7, 8 };
    page.appearance.isHorizontal = false;
    page.appearance.backgroundColor = Color::rgb(1, 1, 1, 0.5);
    page.appearance.isGradient = true;
    page.appearance.fangle = 45.5;
    page.appearance.strBackgroundImage = "/usr/share/backgrounds/paper.png";
    page.appearance.isBorder = false;
    page.appearance.xoffset = 4;
    page.appearance.yoffset = -4;
    page.appearance.blur = 3.5f;
    page.appearance.nOpacity = 0.75f;
    page.appearance.nbordwidth = 2.5f;
    page.appearance.shadowcolor = Color::rgb(0, 0, 0);
    return state;
}

ProjectFile::Contents reopened(const PageState& state, const Rect& windowFrame)
{
    auto bytes = ProjectFile::write(state, windowFrame);
    EXPECT_FALSE(bytes.isError());
    auto contents = ProjectFile::read(*bytes);
    EXPECT_FALSE(contents.isError()) << contents.error().fullDescription();
    return contents.releaseValue();
}

}

TEST(PageValueFile, APageSavedOpensAsTheSameValue)
{
    PageState state = samplePage();
    ProjectFile::Contents contents = reopened(state, { 100, 150, 1280, 800 });
    ASSERT_TRUE(contents.page.has_value());
    EXPECT_EQ(contents.windowFrame, (Rect { 100, 150, 1280, 800 }));
    EXPECT_EQ(contents.cutTexts, 0);
    ASSERT_EQ(contents.page->items.size(), state.items.size());
    // An empty slot keeps the text fields its record carries: none, for a
    // slot saved here.
    EXPECT_EQ(contents.page->items[2].text.textstring, "");
    state.items[2].text = contents.page->items[2].text;
    for (size_t i = 0; i < state.items.size(); ++i)
        EXPECT_TRUE(contents.page->items[i] == state.items[i]) << "item " << i;
    EXPECT_TRUE(contents.page->page == state.page);
    EXPECT_TRUE(contents.page->items[0].showsPhoto());
    EXPECT_FALSE(contents.page->items[2].showsPhoto());

    // What the screen alone holds (selection, pictures, bounds) is no
    // part of the file.
    PageState selected = state;
    selected.items[0].selected = true;
    selected.items[0].alpha = 0.5;
    selected.pageFrame = { 3, 4, 500, 400 };
    EXPECT_EQ(ProjectFile::write(selected, {}).value(), ProjectFile::write(state, {}).value());
}

TEST(PageValueFile, TheSlotCountSavedIsTheItemsAnEmptyPathAnEmptySlot)
{
    PageState state = samplePage();
    state.page.nTotalView = 40;
    ProjectFile::Records records = ProjectFile::records(state, {});
    ASSERT_TRUE(records.page.has_value());
    EXPECT_EQ(records.page->ntotal(), 3);
    EXPECT_EQ(records.nodes[0].imgfile(), std::optional<std::string>("/home/ann/Pictures/beach.jpg"));
    // Neither the slot nor the text names a file.
    EXPECT_EQ(records.nodes[1].imgfile(), std::nullopt);
    EXPECT_EQ(records.nodes[2].imgfile(), std::nullopt);

    // Another writer's empty path opens as an empty slot.
    NodeViewProperty other;
    other.setImgfile(std::string());
    other.setTextstring("kept on the slot's layer");
    PageState::Item slot = PageState::Item::fromRecord(other);
    EXPECT_FALSE(slot.showsPhoto());
    EXPECT_EQ(slot.text.textstring, "kept on the slot's layer");
    EXPECT_EQ(slot.toRecord().imgfile(), std::nullopt);
}

TEST(PageValueFile, AFilesPageNumbersAreHeldToWhatAPageTakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int32_t rows, columns, total;
        Size pagesize;
        // Expected.
        int pageRows, pageColumns, pageTotal;
        Size pixels;
    };
    const Case cases[] = {
        { "as the chooser makes it", 3, 4, 12, { 1600, 1200 }, 3, 4, 12, { 1600, 1200 } },
        // Whole pixels, cut towards zero as the page model holds them.
        { "fractional size", 3, 4, 12, { 1600.7, 1200.2 }, 3, 4, 12, { 1600, 1200 } },
        // At most 100 rows or columns and 1,000 slots; nothing negative.
        { "too many", 500, 101, 5000, { 1600, 1200 }, 100, 100, 1000, { 1600, 1200 } },
        { "negative", -3, -1, -7, { -5, -1e9 }, 0, 0, 0, { 0, 0 } },
        // A side no larger than 30,000; not a number is no size.
        { "huge and NaN", 3, 4, 12, { 1e12, nan }, 3, 4, 12, { 30000, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreatingCardProperty record;
        record.setNrow(c.rows);
        record.setNcol(c.columns);
        record.setNtotal(c.total);
        record.setPagesize(c.pagesize);
        record.setNplace(100000);
        Page page = Page::fromRecord(record);
        EXPECT_EQ(page.nRow, c.pageRows);
        EXPECT_EQ(page.nCol, c.pageColumns);
        EXPECT_EQ(page.nTotalView, c.pageTotal);
        EXPECT_EQ(page.pixelSize, c.pixels);
        // The appearance within its own limits.
        EXPECT_EQ(page.appearance.nPlace, int(PageAppearance::kMaxLength));
    }
}

TEST(PageValueFile, AFilesItemsAreHeldWithinReachOfThePage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A page whose longer side is 1,000: items reach 1,000, photos 10,000.
    constexpr double side = 1000;
    struct Case {
        const char* name;
        Rect frame, photoFrame;
        int fontSize;
        Rect heldFrame, heldPhotoFrame;
        int heldFontSize;
    };
    const Case cases[] = {
        { "within reach", { 10, 20, 300, 200 }, { -5, -5, 310, 210 }, 36, { 10, 20, 300, 200 }, { -5, -5, 310, 210 }, 36 },
        { "far and huge", { -1e9, 5e8, 1e300, 1e300 }, { 1e9, -1e9, 1e9, 1e9 }, 100000,
            { -1000, 1000, 1000, 1000 }, { 10000, -10000, 10000, 10000 }, 1000 },
        // Nothing negative in a size; not a number goes to the low end.
        { "negative and NaN", { nan, 0, -50, nan }, { 0, nan, nan, -1 }, -4, { -1000, 0, 0, 0 }, { 0, -10000, 0, 0 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeViewProperty record;
        record.setIsText(true);
        record.setNvpRect(c.frame);
        record.setNvpimgRect(c.photoFrame);
        record.setNfontSize(c.fontSize);
        PageState::Item item = PageState::Item::fromRecord(record);
        item.holdWithin(side);
        EXPECT_EQ(item.frame, c.heldFrame);
        EXPECT_EQ(item.photoFrame, c.heldPhotoFrame);
        EXPECT_EQ(item.text.nfontSize, c.heldFontSize);
    }
}

TEST(PageValueFile, AFilesTextIsCutToWhatAnItemHoldsAndItsShadowHeld)
{
    NodeViewProperty record;
    record.setIsText(true);
    // Two bytes a character: the cut falls between characters.
    std::string longText;
    for (size_t i = 0; i < PageState::Item::kMaxTextCharacters + 1; ++i)
        longText += "\xC3\xA9";
    record.setTextstring(longText);
    record.setTsblur(3);
    record.setOffsetpt({ 1e9, -1e9 });
    NodeViewProperty shortText = record;
    shortText.setTextstring("short");

    std::vector<NodeViewProperty> nodes { record, shortText, record };
    auto bytes = ProjectFile::writeRecords(nodes, CreatingCardProperty {});
    ASSERT_FALSE(bytes.isError());
    auto contents = ProjectFile::read(*bytes);
    ASSERT_FALSE(contents.isError());
    ASSERT_TRUE(contents->page.has_value());
    EXPECT_EQ(contents->cutTexts, 2);
    const PageState::Item& cut = contents->page->items[0];
    EXPECT_EQ(cut.text.textstring.size(), 2 * PageState::Item::kMaxTextCharacters);
    EXPECT_EQ(contents->page->items[1].text.textstring, "short");
    EXPECT_EQ(cut.text.tsblur, 1.0f);
    EXPECT_EQ(cut.text.tsoffsetX, float(PageAppearance::kMaxLength));
    EXPECT_EQ(cut.text.tsoffsetY, -float(PageAppearance::kMaxLength));
}

// Marks stacked on one letter are laid out and drawn as one piece of text:
// a file's text keeps at most 30 in a row, the first ones, and counts as
// cut. Writing in any script, its marks and letters of four bytes, is kept
// whole.
TEST(PageValueFile, AFilesRunsOfCombiningMarksAreCutToWhatAnItemHolds)
{
    auto repeated = [](const std::string& piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const std::string acute = "\xCC\x81"; // U+0301, two bytes
    const std::string dot = "\xE0\xA5\x8D"; // U+094D, Devanagari virama, three bytes
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
        bool cut;
    };
    const Case cases[] = {
        { "100,000 marks on one letter", "a" + repeated(acute, 100'000), "a" + repeated(acute, 30), true },
        { "100,000 marks on nothing", repeated(acute, 100'000), repeated(acute, 30), true },
        // 31 marks then a letter: only the 31st goes, the letter and what
        // follows stay.
        { "one mark too many, twice", "x" + repeated(acute, 31) + "y" + repeated(dot, 40) + "z",
            "x" + repeated(acute, 30) + "y" + repeated(dot, 30) + "z", true },
        { "30 marks, the most", "e" + repeated(acute, 30), "e" + repeated(acute, 30), false },
        { "writing of many scripts", "Café ग्रीष्म 夏天 😀 Zalgo-free", "Café ग्रीष्म 夏天 😀 Zalgo-free", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeViewProperty record;
        record.setIsText(true);
        record.setTextstring(c.text);
        bool cut = false;
        PageState::Item item = PageState::Item::fromRecord(record, &cut);
        // Compared whole, shown by size: a failure would print 200 KB.
        EXPECT_TRUE(item.text.textstring == c.kept) << item.text.textstring.size() << " bytes kept, not " << c.kept.size();
        EXPECT_EQ(cut, c.cut);
    }
}

TEST(PageValueFile, AFileWithoutAPageRecordHasNoPageValue)
{
    ProjectFile::Records records;
    records.nodes.resize(2);
    ProjectFile::Contents contents = ProjectFile::contents(records);
    EXPECT_FALSE(contents.page.has_value());
}
