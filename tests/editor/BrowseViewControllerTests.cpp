#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/LayerColor.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"
#include "platform/core/Log.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/TextLayer.h"
#include "support/HostilePhotoPaths.h"
#include "support/MainThreadFileReads.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

// The editor on a real page canvas, with photo files of its own.
class EditorTest : public EditorFixture {
protected:
    SlideCarrierView& item(size_t index) { return *canvas.nodes().at(index)->rootView(); }
    SlideImageView& photo(size_t index) { return *canvas.nodes().at(index)->imageView(); }
    // A small picture file in the test's folder.
    std::string photoFile(const std::string& name)
    {
        std::string path = (folder / name).string();
        EXPECT_FALSE(ImageFile::writePNG(Bitmap(40, 30), path).isError());
        return path;
    }
    // Turns the main thread until the page's photo reads are all in.
    bool picturesArrived()
    {
        bool arrived = MainThread::pumpUntil([&] { return !canvas.isReadingPictures(); }, std::chrono::seconds(10));
        MainThread::pump();
        return arrived;
    }
};

TEST(PageFit, FitsThePageIntoTheContainer)
{
    struct Case {
        Size page, container;
        Rect expected;
    };
    const Case cases[] = {
        // Fits strictly: own size, centred.
        { { 800, 600 }, { 1000, 700 }, { { 100, 50 }, { 800, 600 } } },
        // The width binds: 5 points each side.
        { { 3600, 2400 }, { 900, 700 }, { { 5, 53.333333 }, { 890, 593.333333 } } },
        // Equal width is not a strict fit, so the page shrinks by 10.
        { { 1000, 600 }, { 1000, 700 }, { { 5, 53 }, { 990, 594 } } },
        // A tie binds the height.
        { { 1000, 700 }, { 1000, 700 }, { { 7.142849, 5 }, { 985.714302, 690 } } },
        // A tall page binds the height.
        { { 2000, 2600 }, { 1100, 780 }, { { 253.846154, 5 }, { 592.307692, 770 } } },
    };
    for (const auto& c : cases) {
        Rect r = BrowseViewController::fitPage(c.page, c.container);
        SCOPED_TRACE(stringFromRect(r));
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-3);
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-3);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-3);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-3);
    }
}

TEST(EditingControls, FollowTheLayout)
{
    struct Case {
        int layout, popup;
        bool stacking, rowColumn, ibr, ibs, space, border;
    };
    const Case cases[] = {
        { 0, 4, true, false, true, false, false, true },
        { 1, 1, false, true, false, false, true, false },
        { 2, 5, true, false, true, false, false, true },
        { 3, 0, false, false, false, false, true, false },
        { 4, 3, true, false, true, true, false, true },
        { 5, 2, false, false, false, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        auto controls = BrowseViewController::controlsForLayout(c.layout);
        EXPECT_EQ(controls.popLayoutIndex, c.popup);
        EXPECT_EQ(controls.stackingEnabled, c.stacking);
        EXPECT_TRUE(controls.turningEnabled);
        EXPECT_EQ(controls.rowColumnShown, c.rowColumn);
        EXPECT_EQ(controls.addRemoveShown, !c.rowColumn);
        EXPECT_EQ(controls.ibrImgsBox, c.ibr);
        EXPECT_EQ(controls.ibsImgsBox, c.ibs);
        EXPECT_EQ(controls.sliderSpace, c.space);
        EXPECT_EQ(controls.sliderBorder, c.border);
    }
}

TEST_F(EditorTest, BeforeAnyModelTheCanvasIsHiddenAndCentred)
{
    EXPECT_TRUE(canvas.isHidden());
    EXPECT_EQ(canvas.frame(), (Rect { { 100, 50 }, { 800, 600 } }));
    EXPECT_EQ(bvc.getPagesize(), (Size { 800, 600 }));
    EXPECT_EQ(bvc.getnrow(), 4);
    EXPECT_EQ(bvc.getncol(), 5);
    EXPECT_EQ(canvas.superview(), container.get());
    EXPECT_EQ(container->getacv(), &canvas);
    EXPECT_EQ(container->getbvc(), &bvc);
}

TEST_F(EditorTest, TrackingAreaIsRenewedNotAdded)
{
    bvc.updataTrackingArea();
    bvc.updataTrackingArea();
    ASSERT_EQ(canvas.trackingAreas().size(), 1u);
    EXPECT_EQ(canvas.trackingAreas().front()->options(), 35u);
}

TEST_F(EditorTest, NewPageModelMakesEmptyCellsAndLeavesTheDocumentClean)
{
    bvc.applyModelItem({ 1600, 1200, 4, 5, 20 });
    ASSERT_EQ(canvas.nodes().size(), 20u);
    EXPECT_FALSE(canvas.isHidden());
    EXPECT_FALSE(bvc.templateChooseMode());
    EXPECT_EQ(bvc.pageinfo(), "20 Images / 1600 × 1200 pixels");
    EXPECT_EQ(bvc.getPagesize(), (Size { 1600, 1200 }));
    EXPECT_FLOAT_EQ(bvc.acvOriginRatio(), 0.75f);
    EXPECT_EQ(canvas.frame(), BrowseViewController::fitPage({ 1600, 1200 }, { 1000, 700 }));
    // The fill marks a change, the new page then counts as unchanged.
    ASSERT_FALSE(document.changes.empty());
    EXPECT_EQ(document.changes.back(), EditorDocument::ChangeCleared);
    // Laid out, and the scattered places noted as the items stand.
    ASSERT_EQ(canvas.scatterRects().size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        Rect frame = item(i).frame();
        EXPECT_GT(frame.width(), 0);
        EXPECT_GT(frame.height(), 0);
        EXPECT_TRUE(canvas.bounds().intersects(frame)) << stringFromRect(frame);
        EXPECT_EQ(canvas.scatterRects()[i], stringFromRect(frame));
    }
}

TEST_F(EditorTest, GridModelCountsRowsTimesColumns)
{
    setLayout(1);
    bvc.applyModelItem({ 1200, 900, 3, 4, 20 });
    EXPECT_EQ(canvas.nodes().size(), 12u);
    EXPECT_EQ(bvc.pageinfo(), "12 Images / 1200 × 900 pixels");
    EXPECT_EQ(bvc.controls().rowTextField, 3);
    EXPECT_EQ(bvc.controls().colTextField, 4);
    // The editor's grid is the page's, not a copy left at the first one.
    EXPECT_EQ(bvc.getnrow(), 3);
    EXPECT_EQ(bvc.getncol(), 4);
    EXPECT_TRUE(bvc.controls().rowColumnShown);
}

TEST_F(EditorTest, ZeroSizeIsSubstitutedForTheFitOnly)
{
    bvc.applyModelItem({ 0, 0, 1, 1, 0 });
    EXPECT_TRUE(canvas.nodes().empty());
    EXPECT_FALSE(bvc.templateChooseMode());
    EXPECT_EQ(bvc.getPagesize(), (Size { 0, 0 }));
    EXPECT_EQ(canvas.frame(), (Rect { { 100, 50 }, { 800, 600 } }));
    EXPECT_EQ(bvc.pageinfo(), "0 Images / 0 × 0 pixels");
}

TEST_F(EditorTest, PhotoFillStopsAtOnceWithoutPhotos)
{
    canvas.setNTotalView(6);
    bvc.fillAndRandom();
    EXPECT_TRUE(canvas.randomfillset().empty()) << "no cell drawn";
    EXPECT_FALSE(canvas.isReadingPictures());
    EXPECT_TRUE(canvas.nodes().empty());
    EXPECT_TRUE(document.changes.empty());
}

TEST_F(EditorTest, PhotoFillFillsTheMissingCells)
{
    for (size_t i = 0; i < 6; ++i)
        canvas.insertEmptyNodeToAssetAtIndex(i);
    std::set<std::string> files { photoFile("a.png"), photoFile("b.png") };
    bvc.setImagesarray(std::vector<std::string>(files.begin(), files.end()));
    canvas.setNTotalView(6);
    canvas.randomfillset() = { 0, 1, 2, 3 };
    bvc.fillAndRandom();
    ASSERT_TRUE(picturesArrived());
    EXPECT_EQ(canvas.randomfillset(), (std::set<int> { 0, 1, 2, 3, 4, 5 }));
    ASSERT_EQ(canvas.nodes().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        bool filled = i >= 4;
        EXPECT_EQ(files.count(photo(i).getImagepath()), filled ? 1u : 0u) << photo(i).getImagepath();
        EXPECT_EQ(photo(i).image().isNull(), !filled);
        // The decoration pass after the pictures came: a slot with a photo
        // no longer shows the empty slot's background.
        EXPECT_EQ(item(i).getbackgroundLayer()->isHidden(), filled);
    }
    // This path leaves the change count alone.
    EXPECT_TRUE(document.changes.empty());
}

TEST_F(EditorTest, PhotoFillOfAClassicPageReappliesTheSpacing)
{
    setLayout(3);
    bvc.applyModelItem({ 800, 600, 1, 3, 3 });
    ASSERT_EQ(canvas.nodes().size(), 3u);
    std::vector<Rect> before;
    for (size_t i = 0; i < 3; ++i)
        before.push_back(item(i).frame());
    // Wider spacing chosen since the cells were drawn: the fill lays them
    // out again with it.
    canvas.appearance().nPlace += 40;
    std::string file = photoFile("a.png");
    bvc.setImagesarray({ file });
    document.changes.clear();
    bvc.fillAndRandom();
    EXPECT_TRUE(document.changes.empty()) << "the page changes once the pictures are in";
    ASSERT_TRUE(picturesArrived());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(photo(i).getImagepath(), file);
        Rect frame = item(i).frame();
        EXPECT_LT(frame.width() * frame.height(), before[i].width() * before[i].height()) << stringFromRect(frame);
        EXPECT_TRUE(canvas.bounds().contains(frame)) << stringFromRect(frame);
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(item(j).frame().intersects(frame)) << "cells " << j << " and " << i << " overlap";
    }
    ASSERT_EQ(document.changes.size(), 1u);
    EXPECT_EQ(document.changes[0], EditorDocument::ChangeDone);
}

TEST_F(EditorTest, RestoringPreparesThePageWithoutCells)
{
    const PageAppearance before = canvas.appearance();
    bvc.applyModelItem1({ 1600, 1200, 2, 2, 9 }, layoutvalue::kFreeStyle);
    EXPECT_TRUE(canvas.nodes().empty());
    EXPECT_TRUE(bvc.templateChooseMode());
    EXPECT_EQ(canvas.nTotalView(), 9);
    EXPECT_FALSE(canvas.isHidden());
    // The label counts the page's cells, and they come with the items.
    EXPECT_EQ(bvc.pageinfo(), "0 Images / 1600 × 1200 pixels");
    EXPECT_TRUE(canvas.nodesShadow().empty()) << "no decoration before the items come";
    EXPECT_EQ(canvas.appearance(), before) << "the file's appearance is set apart from the model";
    EXPECT_EQ(document.changes.back(), EditorDocument::ChangeCleared);
}

NodeViewProperty textRecord(int align, bool shadow, std::optional<Color> color)
{
    NodeViewProperty r;
    r.setIsText(true);
    r.setTextstring("Hello");
    r.setFontname("DejaVu Sans");
    r.setNfontSize(30);
    r.setTextAlignModel(align);
    r.setIsShadow(shadow);
    r.setTsblur(0.6);
    r.setTextcolor(color);
    r.setTextshadowcolor(Color::rgb(0.1, 0.2, 0.3, 0.4));
    r.setOffsetpt({ 3, -4 });
    r.setNvpRect({ { 10, 20 }, { 300, 80 } });
    r.setNvpRotation(15);
    return r;
}

TEST_F(EditorTest, RestoredTextItemsGetTheirLayerSettings)
{
    struct Case {
        int align;
        bool shadow;
        std::optional<Color> color;
        TextLayer::Alignment alignment;
        double opacity;
        Color foreground;
    };
    // The layer shows the strength the item keeps, in single precision as
    // every saved file holds it.
    const double strength = double(0.6f);
    const Case cases[] = {
        { 0, true, Color::rgb(1, 0, 0, 0.5), TextLayer::Alignment::Left, strength, Color::rgb(1, 0, 0, 1) },
        { 1, false, Color::gray(0.5, 0.2), TextLayer::Alignment::Center, 0.0, Color::gray(0.5, 1) },
        { 2, true, Color::gray(0.25), TextLayer::Alignment::Right, strength, Color::gray(0.25, 1) },
        { 7, false, Color::rgb(0, 0, 1), TextLayer::Alignment::Right, 0.0, Color::rgb(0, 0, 1, 1) },
        // Without a colour the item keeps its own, and shows that one: it
        // is what the page saves again (black on screen, then another
        // colour once saved and reopened, was a page that changed by
        // itself).
        { 1, true, std::nullopt, TextLayer::Alignment::Center, strength, Color::rgb(0.1, 0.2, 0.3, 1) },
    };
    std::vector<NodeViewProperty> records;
    for (const auto& c : cases)
        records.push_back(textRecord(c.align, c.shadow, c.color));
    bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
    restoreRecords(records);
    ASSERT_EQ(canvas.nodes().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const SlideCarrierView& item = this->item(i);
        const TextLayer& layer = *item.getTextLayer();
        EXPECT_TRUE(item.isText());
        EXPECT_EQ(layer.string(), "Hello");
        EXPECT_EQ(layer.alignmentMode(), cases[i].alignment);
        EXPECT_DOUBLE_EQ(layer.shadowOpacity(), cases[i].opacity);
        EXPECT_EQ(layer.foregroundColor(), cases[i].foreground);
        EXPECT_EQ(layer.foregroundColor(), opaqueLayerColor(item.textAttributes().textcolor)) << "the layer shows what is saved";
        EXPECT_EQ(layer.shadowColor(), Color::rgb(0.1, 0.2, 0.3, 1));
        EXPECT_EQ(layer.shadowOffset(), (Size { 3, -4 }));
        EXPECT_DOUBLE_EQ(layer.fontSize(), 30);
        EXPECT_FALSE(layer.isHidden());
        EXPECT_TRUE(layer.isWrapped());
        EXPECT_EQ(layer.truncationMode(), TextLayer::Truncation::End);
        // The strength is kept on the item even when the shadow is off.
        EXPECT_FLOAT_EQ(item.textAttributes().tsblur, 0.6f);
        EXPECT_EQ(item.textAttributes().isShadow, cases[i].shadow);
        EXPECT_EQ(item.textAttributes().textAlignModel, cases[i].align);
        EXPECT_EQ(item.textAttributes().tsoffsetY, -4.0f);
        EXPECT_DOUBLE_EQ(item.frameCenterRotation(), 15);
        EXPECT_EQ(item.frame().size, (Size { 300, 80 }));
    }
}

TEST_F(EditorTest, RestoringCountsOnlyPhotoSlotsAsCells)
{
    NodeViewProperty photo;
    photo.setImgfile("/nowhere/missing.jpg");
    photo.setNvpRect({ { 0, 0 }, { 100, 100 } });
    photo.setNvpimgRect({ { -5, -5 }, { 110, 120 } });
    photo.setNvpimgRotation(-7.5);
    NodeViewProperty empty;
    empty.setNvpRect({ { 100, 0 }, { 100, 100 } });
    std::vector<NodeViewProperty> records { photo, textRecord(0, false, Color::black()), empty };

    bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
    restoreRecords(records);
    picturesArrived();

    ASSERT_EQ(canvas.nodes().size(), 3u);
    EXPECT_EQ(canvas.nTotalView(), 2);
    EXPECT_EQ(canvas.changeType(), 1);
    EXPECT_FALSE(bvc.templateChooseMode());
    // A photo that no longer loads keeps its path and its frames.
    EXPECT_EQ(this->photo(0).getImagepath(), "/nowhere/missing.jpg");
    EXPECT_TRUE(this->photo(0).image().isNull());
    EXPECT_EQ(this->photo(0).frame(), (Rect { { -5, -5 }, { 110, 120 } }));
    EXPECT_DOUBLE_EQ(this->photo(0).frameCenterRotation(), -7.5);
    // Back to front as in the file.
    EXPECT_TRUE(item(1).isText());
    EXPECT_EQ(item(2).frame(), (Rect { { 100, 0 }, { 100, 100 } }));
    // Decorated as they stand: the text item shows no slot background.
    EXPECT_TRUE(item(1).getbackgroundLayer()->isHidden());
    EXPECT_FALSE(item(2).getbackgroundLayer()->isHidden());
}

TEST_F(EditorTest, ARestoredPhotoThatCannotBeLoadedIsSaidOnceInTheStatusAndTheLog)
{
    NodeViewProperty photo;
    photo.setImgfile("/nowhere/missing.jpg");
    std::vector<std::string> statuses;
    bvc.onStatus = [&](const std::string& text) { statuses.push_back(text); };
    std::vector<std::string> warnings;
    setLogSink([&](LogLevel level, std::string_view text) {
        if (level >= LogLevel::Warning)
            warnings.emplace_back(text);
    });
    bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
    restoreRecords({ photo });
    EXPECT_TRUE(statuses.empty()) << "the photo is read off the main thread";
    EXPECT_TRUE(MainThread::pumpUntil([&] { return !statuses.empty(); }, std::chrono::seconds(10)));
    MainThread::pump();
    setLogSink({});

    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_NE(statuses[0].find("/nowhere/missing.jpg"), std::string::npos) << statuses[0];
    EXPECT_NE(statuses[0].find("No such file or directory"), std::string::npos) << statuses[0];
    EXPECT_EQ(warnings, statuses);
}

TEST_F(EditorTest, ARestoredPhotoThatIsAPipeOrADeviceIsRefusedAtOnceLikeAMissingOne)
{
    test::TemporaryFolder photos;
    test::HostilePhotoPaths hostile(photos.path());
    std::vector<NodeViewProperty> records;
    for (const auto& path : hostile.all()) {
        NodeViewProperty photo;
        photo.setImgfile(path);
        records.push_back(photo);
    }
    std::vector<std::string> statuses;
    bvc.onStatus = [&](const std::string& text) { statuses.push_back(text); };
    bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
    test::MainThreadFileReads reads;
    EXPECT_TRUE(hostile.endsPromptly([&] { restoreRecords(records); }));
    EXPECT_TRUE(MainThread::pumpUntil([&] { return statuses.size() >= records.size(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";

    // The files are read side by side: their answers come in no set order.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, hostile.sortedRefusals());
    ASSERT_EQ(canvas.nodes().size(), 2u);
    EXPECT_EQ(photo(0).getImagepath(), hostile.pipe());
}

// A saved text longer than a text item holds is cut where it is read, at a
// character's edge, and the status line says how many were cut; one of just
// the ceiling's length is kept whole.
TEST_F(EditorTest, ARestoredTextIsCutToWhatAnItemHoldsAndTheStatusSaysSo)
{
    const size_t most = BrowseViewController::kMaxTextCharacters;
    // Characters of one, two, three and four bytes.
    const std::string four = "aé夏😀";
    std::string longer;
    for (size_t i = 0; i < most / 4 + 2; ++i)
        longer += four;
    std::string atCeiling;
    for (size_t i = 0; i < most; ++i)
        atCeiling += "b";
    std::vector<NodeViewProperty> records { textRecord(0, false, Color::black()), textRecord(0, false, Color::black()) };
    records[0].setTextstring(longer);
    records[1].setTextstring(atCeiling);
    std::vector<std::string> statuses;
    bvc.onStatus = [&](const std::string& text) { statuses.push_back(text); };
    bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
    restoreRecords(records);

    ASSERT_EQ(canvas.nodes().size(), 2u);
    std::string cut = item(0).getTextLayer()->string();
    // 100,000 characters: 25,000 of each kind, 1 + 2 + 3 + 4 bytes apiece.
    EXPECT_EQ(cut.size(), most / 4 * 10);
    EXPECT_EQ(cut, longer.substr(0, cut.size()));
    EXPECT_EQ(item(0).textAttributes().textstring, cut);
    EXPECT_EQ(item(1).getTextLayer()->string(), atCeiling);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], "1 text was cut to what a text item holds: its first 100000 characters, and at most 30 accents on one letter.");
}

// A page whose items (each with its decoration) fit in the first slice is
// whole when its window opens; a larger one is not begun until the turn
// after, the window's making and first show holding the event loop long
// enough without a slice.
TEST_F(EditorTest, APageTooLargeToBeWholeAtOnceIsBegunAfterItsWindowIsMade)
{
    constexpr size_t kWhole = BrowseViewController::kRestoreSlice / 2;
    for (size_t count : { kWhole, kWhole + 1 }) {
        SCOPED_TRACE(count);
        std::vector<NodeViewProperty> records(count);
        for (size_t i = 0; i < count; ++i)
            records[i].setNvpRect({ { double(i % 20) * 40, double(i / 20) * 40 }, { 36, 36 } });
        bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
        restoreRecords(records);
        if (count == kWhole) {
            EXPECT_FALSE(bvc.isRestoring());
            EXPECT_EQ(canvas.nodes().size(), count);
        } else {
            EXPECT_TRUE(bvc.isRestoring());
            EXPECT_TRUE(canvas.nodes().empty());
            EXPECT_TRUE(canvas.nodesShadow().empty());
            ASSERT_TRUE(MainThread::pumpUntil([&] { return !bvc.isRestoring(); }, std::chrono::seconds(30)));
            EXPECT_EQ(canvas.nodes().size(), count);
        }
        for (size_t i = 0; i < canvas.nodes().size(); ++i)
            if (canvas.nodes()[i]->rootView()->frame() != records[i].nvpRect()) {
                ADD_FAILURE() << "item " << i << " is not as saved";
                break;
            }
    }
}

TEST_F(EditorTest, RestoringNothingLeavesNoCells)
{
    bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
    bvc.setNodeviewFromSaveFile({});
    EXPECT_TRUE(canvas.nodes().empty());
    EXPECT_EQ(canvas.nTotalView(), 0);
}

}
}
