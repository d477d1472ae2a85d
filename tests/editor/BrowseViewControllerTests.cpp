#include <algorithm>
#include <cmath>

#include "support/FakePageCanvas.h"
#include "EditorFixture.h"
#include "canvas/LayerColor.h"
#include "canvas/NodeViewProperty.h"
#include "layout/LayoutValue.h"
#include "platform/core/Log.h"
#include "platform/gui/TextLayer.h"
#include "support/HostilePhotoPaths.h"
#include "support/MainThreadFileReads.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

using test::FakePageCanvas;
using test::FakePageItem;

using EditorTest = EditorFixture<FakePageCanvas>;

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
    EXPECT_TRUE(canvas.view().isHidden());
    EXPECT_EQ(canvas.view().frame(), (Rect { { 100, 50 }, { 800, 600 } }));
    EXPECT_EQ(bvc.getPagesize(), (Size { 800, 600 }));
    EXPECT_EQ(bvc.getnrow(), 4);
    EXPECT_EQ(bvc.getncol(), 5);
    EXPECT_EQ(canvas.view().superview(), container.get());
    EXPECT_EQ(container->getbvc(), &bvc);
}

TEST_F(EditorTest, TrackingAreaIsRenewedNotAdded)
{
    bvc.updataTrackingArea();
    bvc.updataTrackingArea();
    ASSERT_EQ(canvas.view().trackingAreas().size(), 1u);
    EXPECT_EQ(canvas.view().trackingAreas().front()->options(), 35u);
}

TEST_F(EditorTest, NewPageModelMakesEmptyCellsAndLeavesTheDocumentClean)
{
    bvc.applyModelItem({ 1600, 1200, 4, 5, 20 });
    EXPECT_EQ(canvas.nodeCount(), 20);
    EXPECT_FALSE(canvas.view().isHidden());
    EXPECT_FALSE(bvc.templateChooseMode());
    EXPECT_EQ(bvc.pageinfo(), "20 Images / 1600 × 1200 pixels");
    EXPECT_EQ(bvc.getPagesize(), (Size { 1600, 1200 }));
    EXPECT_FLOAT_EQ(bvc.acvOriginRatio(), 0.75f);
    EXPECT_EQ(canvas.view().frame(), BrowseViewController::fitPage({ 1600, 1200 }, { 1000, 700 }));
    // The fill marks a change, the new page then counts as unchanged.
    ASSERT_FALSE(document.changes.empty());
    EXPECT_EQ(document.changes.back(), EditorDocument::ChangeCleared);
    EXPECT_TRUE(canvas.called("setNnewdocument 0"));
    EXPECT_TRUE(canvas.called("layoutSubviews"));
    EXPECT_EQ(canvas.calls.back(), "getScatterRects");
}

TEST_F(EditorTest, GridModelCountsRowsTimesColumns)
{
    setLayout(1);
    bvc.applyModelItem({ 1200, 900, 3, 4, 20 });
    EXPECT_EQ(canvas.nodeCount(), 12);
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
    EXPECT_EQ(canvas.nodeCount(), 0);
    EXPECT_FALSE(bvc.templateChooseMode());
    EXPECT_EQ(bvc.getPagesize(), (Size { 0, 0 }));
    EXPECT_EQ(canvas.view().frame(), (Rect { { 100, 50 }, { 800, 600 } }));
    EXPECT_EQ(bvc.pageinfo(), "0 Images / 0 × 0 pixels");
}

TEST_F(EditorTest, PhotoFillStopsAtOnceWithoutPhotos)
{
    canvas.setNTotalView(6);
    bvc.fillAndRandom();
    EXPECT_FALSE(canvas.called("addAssetCollectionViewNode"));
    EXPECT_TRUE(document.changes.empty());
    EXPECT_FALSE(canvas.called("LayoutShadowView"));
}

TEST_F(EditorTest, PhotoFillFillsTheMissingCells)
{
    for (int i = 0; i < 6; ++i)
        canvas.insertEmptyNodeToAssetAtIndex(i);
    bvc.setImagesarray({ "/a.jpg", "/b.jpg" });
    canvas.setNTotalView(6);
    canvas.randomfillset() = { 0, 1, 2, 3 };
    bvc.fillAndRandom();
    EXPECT_EQ(canvas.count("addAssetCollectionViewNode"), 2);
    EXPECT_EQ(canvas.randomfillset(), (std::set<int> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(canvas.nodeCount(), 6);
    EXPECT_EQ(canvas.item(4).getImagepath(), "/a.jpg");
    EXPECT_EQ(canvas.item(5).getImagepath(), "/b.jpg");
    EXPECT_EQ(canvas.calls.back(), "LayoutShadowView");
    // This path leaves the change count alone.
    EXPECT_TRUE(document.changes.empty());
}

TEST_F(EditorTest, PhotoFillOfAClassicPageReappliesTheSpacing)
{
    setLayout(3);
    for (int i = 0; i < 3; ++i)
        canvas.insertEmptyNodeToAssetAtIndex(i);
    bvc.setImagesarray({ "/a.jpg" });
    canvas.setNTotalView(3);
    bvc.fillAndRandom();
    EXPECT_EQ(canvas.count("addAssetCollectionViewNode"), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(canvas.item(i).getImagepath(), "/a.jpg");
    EXPECT_TRUE(canvas.called("chagePlace"));
    ASSERT_EQ(document.changes.size(), 1u);
    EXPECT_EQ(document.changes[0], EditorDocument::ChangeDone);
}

TEST_F(EditorTest, RestoringPreparesThePageWithoutCells)
{
    bvc.applyModelItem1({ 1600, 1200, 2, 2, 9 }, layoutvalue::kFreeStyle);
    EXPECT_EQ(canvas.nodeCount(), 0);
    EXPECT_TRUE(bvc.templateChooseMode());
    EXPECT_EQ(canvas.nTotalView(), 9);
    EXPECT_FALSE(canvas.view().isHidden());
    EXPECT_EQ(bvc.pageinfo(), "9 Images / 1600 × 1200 pixels");
    EXPECT_FALSE(canvas.called("LayoutShadowView"));
    EXPECT_FALSE(canvas.called("setAppearance"));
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
    bvc.setNodeviewFromSaveFile(records);
    ASSERT_EQ(canvas.nodeCount(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        FakePageItem& item = canvas.item(static_cast<int>(i));
        TextLayer& layer = item.getTextLayer();
        EXPECT_TRUE(item.isText());
        EXPECT_EQ(layer.string(), "Hello");
        EXPECT_EQ(layer.alignmentMode(), cases[i].alignment);
        EXPECT_DOUBLE_EQ(layer.shadowOpacity(), cases[i].opacity);
        EXPECT_EQ(layer.foregroundColor(), cases[i].foreground);
        EXPECT_EQ(layer.foregroundColor(), opaqueLayerColor(item.text().textcolor)) << "the layer shows what is saved";
        EXPECT_EQ(layer.shadowColor(), Color::rgb(0.1, 0.2, 0.3, 1));
        EXPECT_EQ(layer.shadowOffset(), (Size { 3, -4 }));
        EXPECT_DOUBLE_EQ(layer.fontSize(), 30);
        EXPECT_FALSE(layer.isHidden());
        EXPECT_TRUE(layer.isWrapped());
        EXPECT_EQ(layer.truncationMode(), TextLayer::Truncation::End);
        // The strength is kept on the item even when the shadow is off.
        EXPECT_FLOAT_EQ(item.text().tsblur, 0.6f);
        EXPECT_EQ(item.text().isShadow, cases[i].shadow);
        EXPECT_EQ(item.text().textAlignModel, cases[i].align);
        EXPECT_EQ(item.text().tsoffsetY, -4.0f);
        EXPECT_DOUBLE_EQ(item.rootView().frameCenterRotation(), 15);
        EXPECT_EQ(item.rootView().frame().size, (Size { 300, 80 }));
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
    canvas.calls.clear();
    bvc.setNodeviewFromSaveFile(records);

    ASSERT_EQ(canvas.nodeCount(), 3);
    EXPECT_EQ(canvas.nTotalView(), 2);
    EXPECT_EQ(canvas.calls.front(), "setChangeType 1");
    EXPECT_EQ(canvas.calls.back(), "LayoutShadowView");
    EXPECT_FALSE(bvc.templateChooseMode());
    // A photo that no longer loads keeps its path and its frames.
    FakePageItem& first = canvas.item(0);
    EXPECT_EQ(first.getImagepath(), "/nowhere/missing.jpg");
    EXPECT_TRUE(first.image().isNull());
    EXPECT_EQ(first.imageView().frame(), (Rect { { -5, -5 }, { 110, 120 } }));
    EXPECT_DOUBLE_EQ(first.imageView().frameCenterRotation(), -7.5);
    // Back to front as in the file.
    EXPECT_EQ(canvas.item(2).rootView().frame(), (Rect { { 100, 0 }, { 100, 100 } }));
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
    bvc.setNodeviewFromSaveFile({ photo });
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
    EXPECT_TRUE(hostile.endsPromptly([&] { bvc.setNodeviewFromSaveFile(records); }));
    EXPECT_TRUE(MainThread::pumpUntil([&] { return statuses.size() >= records.size(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";

    // The files are read side by side: their answers come in no set order.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, hostile.sortedRefusals());
    ASSERT_EQ(canvas.nodeCount(), 2);
    EXPECT_EQ(canvas.item(0).getImagepath(), hostile.pipe());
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
    bvc.setNodeviewFromSaveFile(records);

    ASSERT_EQ(canvas.nodeCount(), 2);
    std::string cut = canvas.item(0).getTextLayer().string();
    // 100,000 characters: 25,000 of each kind, 1 + 2 + 3 + 4 bytes apiece.
    EXPECT_EQ(cut.size(), most / 4 * 10);
    EXPECT_EQ(cut, longer.substr(0, cut.size()));
    EXPECT_EQ(canvas.item(0).text().textstring, cut);
    EXPECT_EQ(canvas.item(1).getTextLayer().string(), atCeiling);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], "1 text was cut to the first 100000 characters, as many as a text item holds.");
}

TEST_F(EditorTest, RestoringNothingLeavesNoCells)
{
    bvc.applyModelItem1({ 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle);
    bvc.setNodeviewFromSaveFile({});
    EXPECT_EQ(canvas.nodeCount(), 0);
    EXPECT_EQ(canvas.nTotalView(), 0);
}

}
}
