#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/PageSizePresets.h"
#include "canvas/PageState.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"
#include "layout/PhotoFit.h"
#include "models/AssetCollection.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/core/Random.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/graphics/ImageFile.h"
#include "platform/core/Paths.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Event.h"

namespace montrelle {
namespace {

// The editor driving a real page canvas in a 1000 × 700 container, with a
// page of 800 × 600 pixels that fits at its own size.
class EditorCommandTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        dialogs = std::make_shared<ScriptedDialogs>();
        Dialogs::setShared(dialogs);
        picture = (folder / "photo.png").string();
        ASSERT_FALSE(ImageFile::writePNG(Bitmap(40, 30), picture).isError());
    }
    void TearDown() override
    {
        Dialogs::setShared(nullptr);
        EditorFixture::TearDown();
    }

    AssetCollectionView& acv() { return canvas; }
    SlideCarrierView& item(size_t i) { return *acv().nodes().at(i)->rootView(); }
    // A new page of `cells` empty slots in the layout, then the first
    // `photos` slots given the picture.
    void newPage(int layout, BrowseViewController::PageModel model, int photos = 0)
    {
        setLayout(layout);
        bvc.applyModelItem(model);
        for (int i = 0; i < photos && i < int(acv().nodes().size()); ++i)
            ASSERT_TRUE(acv().dragImage(i, picture));
        document.changes.clear();
    }
    int count(bool text)
    {
        int n = 0;
        for (auto& node : acv().nodes())
            n += node->rootView()->isText() == text;
        return n;
    }
    void select(size_t i)
    {
        for (size_t k = 0; k < acv().nodes().size(); ++k)
            item(k).setSelected(k == i);
    }

    std::shared_ptr<ScriptedDialogs> dialogs;
    std::string picture;
};

TEST_F(EditorCommandTest, EachPopupItemWritesItsLayoutAndSetsItsControls)
{
    // Popup order: "Classic", "Grid", "Focus", "Free Style", "Circular",
    // "Heart".
    const int layouts[] = { layoutvalue::kClassic, layoutvalue::kGrid, layoutvalue::kFocus, layoutvalue::kFreeStyle,
        layoutvalue::kCircular, layoutvalue::kHeart };
    newPage(layoutvalue::kFreeStyle, { 800, 600, 2, 2, 4 }, 4);
    for (int popup = 0; popup < 6; ++popup) {
        SCOPED_TRACE(popup);
        document.changes.clear();
        bvc.chooseLayout(popup);
        EXPECT_EQ(UserDefaults::standard().integerForKey("layout"), layouts[popup]);
        EXPECT_EQ(canvas.layoutValue(), layouts[popup]);
        // The controls of the layout (their table has its own test), with
        // the fields and page settings as they were.
        BrowseViewController::Controls expected = BrowseViewController::controlsForLayout(layouts[popup]);
        BrowseViewController::Controls shown = bvc.controls();
        EXPECT_EQ(shown.popLayoutIndex, popup);
        expected.rowTextField = shown.rowTextField;
        expected.colTextField = shown.colTextField;
        expected.pbPageSize = shown.pbPageSize;
        expected.ibpageWidth = shown.ibpageWidth;
        expected.ibpageHeight = shown.ibpageHeight;
        expected.horizontal = shown.horizontal;
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(shown.ibpageWidth, 800);
        EXPECT_EQ(document.changes, (std::vector<EditorDocument::ChangeType> { EditorDocument::ChangeDone }));
        for (auto& node : acv().nodes()) {
            Rect f = node->rootView()->frame();
            EXPECT_TRUE(std::isfinite(f.x()) && std::isfinite(f.width()));
        }
    }
}

TEST_F(EditorCommandTest, SwitchingToGridMakesTheFieldsGridAndKeepsTextItems)
{
    struct Case {
        int photos, texts, rows, columns;
    };
    const Case cases[] = {
        // Fewer photos than cells: empty cells are added after them.
        { 2, 1, 2, 3 },
        // More: the surplus goes from the end, the text stays.
        { 5, 2, 1, 2 },
        // As many.
        { 4, 0, 2, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.photos) + " photos, " + std::to_string(c.texts) + " texts");
        newPage(layoutvalue::kFreeStyle, { 800, 600, 4, 5, c.photos }, c.photos);
        for (int t = 0; t < c.texts; ++t)
            bvc.addTextViewNode();
        // The page's stale grid (4 × 5) must not count: the fields do.
        bvc.setRowColumnFields(c.rows, c.columns);
        bvc.chooseLayout(1);
        EXPECT_EQ(count(false), c.rows * c.columns);
        EXPECT_EQ(count(true), c.texts);
        EXPECT_EQ(acv().nRow(), c.rows);
        EXPECT_EQ(acv().nCol(), c.columns);
        EXPECT_EQ(acv().nTotalView(), c.rows * c.columns);
        EXPECT_EQ(acv().nodesShadow().size(), acv().nodes().size());
        int withPhoto = 0;
        for (auto& node : acv().nodes())
            withPhoto += node->imageView()->hasImage();
        EXPECT_EQ(withPhoto, std::min(c.photos, c.rows * c.columns));
    }
}

TEST_F(EditorCommandTest, ApplyingRowsAndColumnsStaysWithinTheItems)
{
    newPage(layoutvalue::kGrid, { 800, 600, 3, 3, 0 }, 9);
    bvc.addTextViewNode();
    document.changes.clear();
    struct Case {
        int rows, columns;
        int cells;
    };
    const Case cases[] = {
        { 1, 2, 2 }, { 4, 4, 16 }, { 0, 3, 16 }, { 3, 0, 16 }, { 2, 2, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "×" + std::to_string(c.columns));
        bvc.setRowColumnFields(c.rows, c.columns);
        bvc.applyRowAndCol();
        EXPECT_EQ(count(false), c.cells);
        EXPECT_EQ(count(true), 1);
        EXPECT_EQ(acv().nodesShadow().size(), acv().nodes().size());
    }
    // The two zero rows changed nothing and marked nothing.
    EXPECT_EQ(document.changes.size(), 3u);
    // Not on a grid page.
    setLayout(layoutvalue::kClassic);
    bvc.setRowColumnFields(5, 5);
    bvc.applyRowAndCol();
    EXPECT_EQ(count(false), 4);
}

TEST_F(EditorCommandTest, LeavingGridDropsEmptyCellsOnlyWhenItemsOutnumberTheCells)
{
    // Six cells, two with photos: every cell is the page's, and stays.
    newPage(layoutvalue::kGrid, { 800, 600, 2, 3, 0 }, 2);
    bvc.chooseLayout(0);
    EXPECT_EQ(acv().nodes().size(), 6u);
    EXPECT_EQ(acv().nTotalView(), 6);
    // A page counting fewer cells than it has items: the empty ones go,
    // the text stays.
    newPage(layoutvalue::kGrid, { 800, 600, 2, 3, 0 }, 2);
    bvc.addTextViewNode();
    acv().setNTotalView(3);
    bvc.chooseLayout(0);
    EXPECT_EQ(acv().nodes().size(), 3u);
    EXPECT_EQ(acv().nTotalView(), 2);
    EXPECT_EQ(acv().nodesShadow().size(), 3u);
}

TEST_F(EditorCommandTest, ShuffleAndClearAllMarkTheDocumentChanged)
{
    newPage(layoutvalue::kCircular, { 800, 600, 2, 2, 4 }, 4);
    bvc.changeShuffle();
    EXPECT_EQ(acv().nodes().size(), 4u);
    bvc.clearall();
    EXPECT_TRUE(acv().nodes().empty());
    EXPECT_TRUE(acv().randomfillset().empty());
    EXPECT_EQ(bvc.pageinfo(), "0 Images / 800 × 600 pixels");
    EXPECT_EQ(document.changes.size(), 2u);
}

// Every photo item stands in its own cell, the cells in the photo items'
// order.
void expectItemsInTheirCells(AssetCollectionView& canvas)
{
    auto& cells = canvas.rectArray();
    EXPECT_EQ(canvas.divRects(), cells);
    EXPECT_EQ(canvas.cgpath().size(), canvas.cgbigrect().size());
    size_t k = 0;
    for (auto& node : canvas.nodes()) {
        if (node->rootView()->isText())
            continue;
        ASSERT_LT(k, cells.size());
        Rect cell = rectFromString(cells[k++]);
        Rect frame = node->rootView()->frame();
        EXPECT_TRUE(cell.contains(frame)) << stringFromRect(frame) << " outside " << stringFromRect(cell);
    }
    EXPECT_EQ(k, cells.size());
}

TEST_F(EditorCommandTest, DeleteClosesOneCellAndTheFocusShuffleKeepsEachItemInItsCell)
{
    // Three cells: the first cut leaves one cell alone and the second cuts
    // the other part in two. Deleting a cell of that part closes it into
    // its neighbour; the lone cell and the first divider stay as they were,
    // where cutting the page afresh would move them.
    newPage(layoutvalue::kClassic, { 800, 600, 2, 2, 3 }, 3);
    ASSERT_EQ(acv().rectArray().size(), 3u);
    ASSERT_EQ(acv().cgbigrect().size(), 2u);
    std::vector<std::string> strips = acv().cgpath();
    Rect part = rectFromString(acv().cgbigrect()[1]).inset(-1, -1);
    size_t deleted = 3;
    std::string lone;
    for (size_t k = 0; k < 3; ++k) {
        if (!part.contains(rectFromString(acv().rectArray()[k])))
            lone = acv().rectArray()[k];
        else if (deleted == 3)
            deleted = k;
    }
    ASSERT_LT(deleted, 3u);
    select(deleted);
    bvc.removeViewNode();
    EXPECT_EQ(acv().nodes().size(), 2u);
    EXPECT_EQ(acv().cgpath(), std::vector<std::string> { strips[0] });
    EXPECT_EQ(std::count(acv().rectArray().begin(), acv().rectArray().end(), lone), 1);
    expectItemsInTheirCells(acv());
    EXPECT_EQ(document.changes.size(), 1u);

    newPage(layoutvalue::kFocus, { 800, 600, 2, 2, 6 }, 6);
    bvc.changeShuffle();
    expectItemsInTheirCells(acv());
    for (auto& node : acv().nodes())
        EXPECT_EQ(node->rootView()->imageView()->getImagepath(), picture);
}

// Each Shuffle of a "Focus" page brings another photo to the centre, at
// once: the page's middle shows another colour after every press.
TEST_F(EditorCommandTest, EachFocusShuffleShowsAnotherPhotoInTheCentre)
{
    const Color colours[] = { Color::rgb(1, 0, 0), Color::rgb(0, 1, 0), Color::rgb(0, 0, 1), Color::rgb(1, 1, 0),
        Color::rgb(0, 1, 1), Color::rgb(1, 0, 1) };
    newPage(layoutvalue::kFocus, { 800, 600, 2, 2, 6 });
    for (size_t i = 0; i < 6; ++i) {
        std::string path = (folder / ("c" + std::to_string(i) + ".png")).string();
        BitmapContext context(40, 30);
        context.setFillColor(colours[i]);
        context.fillRect({ 0, 0, 40, 30 });
        ASSERT_FALSE(ImageFile::writePNG(context.bitmap(), path).isError());
        ASSERT_TRUE(acv().dragImage(int(i), path));
    }
    auto centre = [&] {
        BitmapContext screen(800, 600);
        ViewRenderer::drawView(acv(), screen);
        return screen.bitmap().row(300)[400];
    };
    Random::seed(20261212);
    uint32_t shown = centre();
    for (int press = 0; press < 8; ++press) {
        SCOPED_TRACE(press);
        bvc.changeShuffle();
        EXPECT_TRUE(item(0).frame().contains({ 400, 300 })) << "the first photo item holds the centre";
        uint32_t now = centre();
        EXPECT_NE(now, shown);
        shown = now;
        expectItemsInTheirCells(acv());
    }
}

TEST_F(EditorCommandTest, ThePresetTableIsTheOneTableOfPageSizes)
{
    EXPECT_EQ(kPageSizePresets.size(), 24u);
    EXPECT_EQ(pageSizePresetIndex({ 3507, 2841 }), 23);
    EXPECT_EQ(pageSizePresetIndex({ 1600, 1200 }), 9);
    EXPECT_EQ(pageSizePresetIndex({ 1601, 1200 }), -1);
    EXPECT_FALSE(pageSizePreset(24).has_value());
    EXPECT_FALSE(pageSizePreset(-1).has_value());
}

TEST_F(EditorCommandTest, PresetRoadsSameRatioAndNewRatio)
{
    struct Case {
        BrowseViewController::PageModel page;
        int preset;
        Size size;
        bool relaidOut;
        bool changed;
        int storedIndex;
    };
    const Case cases[] = {
        // The size the page has: nothing changes, the popup goes back to
        // the stored item.
        { { 800, 800, 2, 2, 3 }, 0, { 800, 800 }, false, false, 5 },
        // Same ratio, new size: no relayout; the new size is kept.
        { { 800, 800, 2, 2, 3 }, 1, { 1600, 1600 }, false, true, 1 },
        // 4:3 is the page's shape as much as 1:1 is, though its quotient
        // in floating point is not exact.
        { { 800, 600, 2, 2, 3 }, 8, { 1024, 768 }, false, true, 8 },
        { { 800, 600, 2, 2, 3 }, 7, { 800, 600 }, false, false, 5 },
        // Another shape: the page is laid out afresh.
        { { 800, 600, 2, 2, 3 }, 16, { 1600, 900 }, true, true, 16 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        newPage(layoutvalue::kFreeStyle, c.page, 3);
        UserDefaults::standard().setInteger(5, "PageSizeIndex");
        std::vector<Rect> frames;
        for (auto& node : acv().nodes())
            frames.push_back(node->rootView()->frame());
        bvc.choosePageSize(c.preset);
        EXPECT_EQ(bvc.getPagesize(), c.size);
        EXPECT_EQ(UserDefaults::standard().integerForKey("PageSizeIndex"), c.storedIndex);
        EXPECT_EQ(!document.changes.empty(), c.changed);
        bool moved = false;
        for (size_t i = 0; i < frames.size(); ++i)
            moved = moved || item(i).frame() != frames[i];
        if (!c.relaidOut) {
            EXPECT_FALSE(moved);
        }
        EXPECT_EQ(bvc.controls().ibpageWidth, int(c.size.width));
        EXPECT_EQ(bvc.controls().ibpageHeight, int(c.size.height));
        EXPECT_TRUE(bvc.controls().horizontal);
        if (c.storedIndex == c.preset && c.changed) {
            EXPECT_EQ(bvc.controls().pbPageSize, c.preset);
        }
    }
}

// Every preset of a page's shape, chosen on a page of any preset of that
// shape, leaves every item, photo and cell where it is and changes only the
// size the page is rendered at; choosing the page's own size changes
// nothing, and the document stays as it was.
TEST_F(EditorCommandTest, APresetOfThePagesShapeMovesNothing)
{
    int pairs = 0;
    for (int from = 0; from < int(kPageSizePresets.size()); ++from) {
        for (int to = 0; to < int(kPageSizePresets.size()); ++to) {
            PageSizePreset a = *pageSizePreset(from);
            PageSizePreset b = *pageSizePreset(to);
            // One shape: the sides in proportion, in whole pixels.
            if (int64_t(a.width) * int64_t(b.height) != int64_t(b.width) * int64_t(a.height))
                continue;
            ++pairs;
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            newPage(layoutvalue::kClassic, { int(a.width), int(a.height), 2, 2, 4 }, 4);
            std::vector<Rect> frames;
            for (auto& node : acv().nodes()) {
                frames.push_back(node->rootView()->frame());
                frames.push_back(node->rootView()->imageView()->frame());
            }
            auto cells = acv().rectArray();
            Rect bounds = acv().bounds();

            bvc.choosePageSize(to);
            EXPECT_EQ(bvc.getPagesize(), (Size { b.width, b.height }));
            std::vector<Rect> after;
            for (auto& node : acv().nodes()) {
                after.push_back(node->rootView()->frame());
                after.push_back(node->rootView()->imageView()->frame());
            }
            EXPECT_EQ(after, frames);
            EXPECT_EQ(acv().rectArray(), cells);
            EXPECT_EQ(acv().bounds(), bounds);
            EXPECT_EQ(document.changes.empty(), from == to);
            EXPECT_EQ(bvc.controls().pbPageSize, to);
        }
    }
    // Squares 16, 5:4 9, 4:3 25, 3:2 16, 16:9 9, 16:10 4, the A4 pair 4,
    // and 3507 × 2841 alone.
    EXPECT_EQ(pairs, 84);
}

TEST_F(EditorCommandTest, PortraitPresetAndCustomSizesFitTheContainer)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 2, 2, 3 }, 3);
    bvc.setPageSizeFields(600, 900);
    bvc.applyCustomSize();
    EXPECT_EQ(bvc.getPagesize(), (Size { 600, 900 }));
    EXPECT_FALSE(bvc.controls().horizontal);
    EXPECT_FALSE(acv().appearance().isHorizontal);
    // The height binds: 690 high, 460 wide, centred.
    EXPECT_EQ(acv().frame(), (Rect { 270, 5, 460, 690 }));
    EXPECT_EQ(bvc.pageinfo(), "3 Images / 600 × 900 pixels");
    // A size under one pixel is refused and the fields show the page again.
    bvc.setPageSizeFields(0, 500);
    bvc.applyCustomSize();
    EXPECT_EQ(bvc.getPagesize(), (Size { 600, 900 }));
    EXPECT_EQ(bvc.controls().ibpageWidth, 600);
    // The orientation swaps the sides.
    bvc.matrixActionOrientation(0);
    EXPECT_EQ(bvc.getPagesize(), (Size { 900, 600 }));
    EXPECT_TRUE(bvc.controls().horizontal);
}

TEST_F(EditorCommandTest, ZoomHalvesAndDoublesTheFrameWhileTheBoundsStay)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 2, 2, 3 }, 3);
    Rect frame = acv().frame();
    Rect bounds = acv().bounds();
    bvc.zoomOutPage();
    EXPECT_EQ(acv().frame(), (Rect { frame.origin, { frame.width() / 2, frame.height() / 2 } }));
    EXPECT_EQ(acv().bounds(), bounds);
    bvc.zoomInPage();
    bvc.zoomInPage();
    EXPECT_EQ(acv().frame(), (Rect { frame.origin, { frame.width() * 2, frame.height() * 2 } }));
    EXPECT_EQ(acv().bounds(), bounds);
    // A new page starts unzoomed.
    bvc.applyModelItem({ 800, 600, 2, 2, 3 });
    EXPECT_EQ(acv().bounds().size, acv().frame().size);
}

TEST_F(EditorCommandTest, TurningTheSelectedItemFollowsLayoutKindAndOverlay)
{
    struct Case {
        int layout;
        bool text;
        bool photoOverlay;
        bool turnsPhoto;
    };
    const Case cases[] = {
        { layoutvalue::kGrid, false, false, true },
        { layoutvalue::kGrid, true, false, false },
        { layoutvalue::kClassic, false, true, true },
        { layoutvalue::kFocus, true, true, false },
        { layoutvalue::kFreeStyle, false, false, false },
        { layoutvalue::kFreeStyle, false, true, true },
        { layoutvalue::kCircular, true, true, false },
        { layoutvalue::kHeart, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + (c.text ? " text" : " photo") + (c.photoOverlay ? " photo overlay" : ""));
        newPage(c.layout, { 800, 600, 1, 2, 2 }, 2);
        size_t target = 0;
        if (c.text) {
            bvc.addTextViewNode();
            target = acv().nodes().size() - 1;
        }
        select(target);
        item(target).setDoubleClick(c.photoOverlay);
        View& turned = c.turnsPhoto ? static_cast<View&>(*item(target).imageView()) : item(target);
        View& still = c.turnsPhoto ? static_cast<View&>(item(target)) : *item(target).imageView();
        turned.setFrameCenterRotation(12.7);
        double stillAngle = still.frameRotation();
        document.changes.clear();
        bvc.roundAdd90();
        EXPECT_DOUBLE_EQ(turned.frameRotation(), 102.7);
        bvc.roundReduce90();
        bvc.roundReduce90();
        EXPECT_DOUBLE_EQ(turned.frameRotation(), -77.3);
        bvc.roundhorizontal();
        EXPECT_DOUBLE_EQ(turned.frameRotation(), 0);
        EXPECT_DOUBLE_EQ(still.frameRotation(), stillAngle);
        EXPECT_EQ(document.changes.size(), 4u);
    }
}

TEST_F(EditorCommandTest, TurningWithNothingSelectedOnlyMarksTheDocument)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 1, 2, 2 }, 2);
    select(99);
    double angle = item(0).frameRotation();
    bvc.roundAdd90();
    EXPECT_EQ(item(0).frameRotation(), angle);
    EXPECT_EQ(document.changes.size(), 1u);
}

TEST_F(EditorCommandTest, ItemSlidersTakeZeroAsAnAngleButNotAsASize)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 1, 2, 2 }, 2);
    select(0);
    bvc.zoomShapeRatation(30);
    EXPECT_DOUBLE_EQ(item(0).frameRotation(), 30);
    // Back upright: 0 is an angle like any other.
    bvc.zoomShapeRatation(0);
    EXPECT_DOUBLE_EQ(item(0).frameRotation(), 0);
    bvc.zoomImageRatation(12.7f);
    EXPECT_DOUBLE_EQ(item(0).imageView()->rotation(), double(12.7f));
    bvc.zoomImageRatation(0);
    EXPECT_DOUBLE_EQ(item(0).imageView()->rotation(), 0);
    Size size = item(0).frame().size;
    bvc.zoomShapeSize(0);
    EXPECT_EQ(item(0).frame().size, size);
    bvc.zoomShapeAlpha(0);
    EXPECT_DOUBLE_EQ(item(0).alphaValue(), 1);
    document.changes.clear();
    bvc.zoomShapeAlpha(0.5f);
    EXPECT_DOUBLE_EQ(item(0).alphaValue(), 0.5);
    // Opacity is not saved with the page: nothing to mark.
    EXPECT_TRUE(document.changes.empty());
}

// Image Box's item size on a selection of many items: each item, its photo
// and its decoration come out as they would with that item selected alone.
TEST_F(EditorCommandTest, ItemSizeOnManyItemsResizesEachAsItWouldAlone)
{
    for (int layout : { layoutvalue::kHeart, layoutvalue::kFreeStyle }) {
        SCOPED_TRACE(layout);
        newPage(layout, { 800, 600, 1, 2, 4 }, 4);
        // One item resized by hand first: its base is its own.
        select(1);
        item(1).setSelectedsize({ 300, 250 });
        PageState start = bvc.pageState();
        struct Look {
            Rect item;
            Rect photo;
            Rect decoration;
        };
        auto look = [&](size_t i) {
            return Look { item(i).frame(), item(i).imageView()->frame(), acv().nodesShadow()[i]->rootView()->getShadowLayer()->frame() };
        };
        const size_t n = acv().nodes().size();
        std::vector<Look> alone;
        for (size_t i = 0; i < n; ++i) {
            bvc.restorePageState(start);
            select(i);
            acv().measureItemSizes();
            bvc.zoomShapeSize(1.3f);
            alone.push_back(look(i));
        }
        bvc.restorePageState(start);
        Rect before = item(0).frame();
        Rect photoBefore = item(0).imageView()->frame();
        bvc.selectAllShapes();
        acv().measureItemSizes();
        bvc.zoomShapeSize(1.3f);
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            Look together = look(i);
            EXPECT_EQ(together.item, alone[i].item);
            EXPECT_EQ(together.photo, alone[i].photo);
            EXPECT_EQ(together.decoration, alone[i].decoration);
        }
        // From its own size, origin kept, the photo scaled with it.
        if (item(0).frameRotation() == 0) {
            EXPECT_NEAR(item(0).frame().width(), before.width() * 1.3f, 1e-6);
            EXPECT_EQ(item(0).frame().origin, before.origin);
            EXPECT_NEAR(item(0).imageView()->frame().width(), photoBefore.width() * 1.3f, 1e-6);
            // Without a measure an item starts from its own size too.
            bvc.restorePageState(start);
            bvc.selectAllShapes();
            bvc.zoomShapeSize(0.5f);
            EXPECT_NEAR(item(0).frame().height(), before.height() * 0.5, 1e-6);
        }
    }
}

// A new page size, orientation or spacing lays the page out again: a text
// item keeps its place relative to the page, and a photo the user panned
// and enlarged in its cell keeps its framing, scaled to its new cell.
TEST_F(EditorCommandTest, PageSizeOrientationAndSpacingKeepTextPlaceAndPhotoFraming)
{
    struct Change {
        const char* name;
        void (*apply)(BrowseViewController&);
    };
    const Change changes[] = {
        { "typed size", [](BrowseViewController& b) {
             b.setPageSizeFields(2338, 1654);
             b.applyCustomSize();
         } },
        // 1920 × 1080, a shape of its own.
        { "preset", [](BrowseViewController& b) { b.choosePageSize(17); } },
        { "orientation", [](BrowseViewController& b) { b.matrixActionOrientation(1); } },
        { "spacing", [](BrowseViewController& b) { b.changePlace(30); } },
        { "margins", [](BrowseViewController& b) { b.upDateLayout(40, 20, 30, 10); } },
    };
    // The photo's point at the centre of its cell, as a share of the photo,
    // and its enlargement past covering the cell.
    const Point focus { 0.4, 0.6 };
    const double zoom = 1.5;
    for (int layout : { layoutvalue::kGrid, layoutvalue::kClassic }) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + " on layout " + std::to_string(layout));
            newPage(layout, { 800, 600, 2, 2, 4 }, 4);
            bvc.addTextViewNode();
            bvc.hideTextView();
            auto& text = *acv().nodes().back()->rootView();
            ASSERT_TRUE(text.isText());
            // A title at the top centre, tilted as a new text item is.
            auto centreOf = [](const SlideCarrierView& v) {
                return v.transformToSuperview().apply(Point { v.bounds().width() / 2, v.bounds().height() / 2 });
            };
            Size page = acv().bounds().size;
            Size box = text.frame().size;
            text.setFrame({ { (page.width - box.width) / 2, page.height - box.height - 10 }, box });
            Point c = centreOf(text);
            Point share { c.x / page.width, c.y / page.height };

            auto& framed = item(0);
            SlideImageView& photo = *framed.imageView();
            Size cell = framed.frame().size;
            Rect fitted = photofit::photoFit(cell.width, cell.height, photo.image().size());
            Size enlarged { fitted.width() * zoom, fitted.height() * zoom };
            photo.setFrame({ { cell.width / 2 - focus.x * enlarged.width, cell.height / 2 - focus.y * enlarged.height }, enlarged });

            change.apply(bvc);

            Size after = acv().bounds().size;
            Point moved = centreOf(text);
            EXPECT_NEAR(moved.x, share.x * after.width, 1);
            EXPECT_NEAR(moved.y, share.y * after.height, 1);
            // No wider against the page than it was.
            EXPECT_LE(text.frame().width() / after.width, box.width / page.width + 1e-9);

            Size newCell = framed.frame().size;
            Rect shown = photo.frame();
            Rect newFit = photofit::photoFit(newCell.width, newCell.height, photo.image().size());
            EXPECT_NEAR(shown.x() + focus.x * shown.width(), newCell.width / 2, 1);
            EXPECT_NEAR(shown.y() + focus.y * shown.height(), newCell.height / 2, 1);
            EXPECT_NEAR(shown.width(), newFit.width() * zoom, 1);
            EXPECT_NEAR(shown.height(), newFit.height() * zoom, 1);
        }
    }
}

// Each margin field of the Page panel insets the edge it names, y up: the
// bottom margin raises the page's lower edge.
TEST_F(EditorCommandTest, EachMarginInsetsTheEdgeItNames)
{
    struct Row {
        const char* edge;
        float top, right, left, bottom;
        double dLeft, dBottom, dRight, dTop;
    };
    const Row rows[] = {
        { "top", 60, 0, 0, 0, 0, 0, 0, 60 },
        { "right", 0, 60, 0, 0, 0, 0, 60, 0 },
        { "left", 0, 0, 60, 0, 60, 0, 0, 0 },
        { "bottom", 0, 0, 0, 60, 0, 60, 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.edge);
        newPage(layoutvalue::kGrid, { 800, 600, 1, 1, 1 }, 1);
        // The page keeps its margins from one page model to the next.
        bvc.upDateLayout(0, 0, 0, 0);
        Rect before = item(0).frame();
        bvc.upDateLayout(row.top, row.right, row.left, row.bottom);
        Rect after = item(0).frame();
        EXPECT_NEAR(after.minX() - before.minX(), row.dLeft, 1);
        EXPECT_NEAR(after.minY() - before.minY(), row.dBottom, 1);
        EXPECT_NEAR(before.maxX() - after.maxX(), row.dRight, 1);
        EXPECT_NEAR(before.maxY() - after.maxY(), row.dTop, 1);
        // The page record keeps them packed as top, right, left, bottom.
        EXPECT_EQ(acv().appearance().padrect, (Rect { row.top, row.right, row.left, row.bottom }));
    }
}

TEST_F(EditorCommandTest, ImageBoxSizeScalesTheStoredBoxesAboutTheirCentres)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 1, 2, 2 }, 1);
    acv().scatterRects() = { "{{100, 100}, {200, 100.5}}", "{{10, 20}, {60, 90}}" };
    bvc.zoomImgsBox(0.5);
    // Wide box: x = 100 + (100 - 200) / -2 = 150, y = 100 + (50.25 - 100.5)
    // / -2 = 125.125; h = 50.25, w = 200 × 50.25 / 100 = 100.5.
    EXPECT_EQ(item(0).frame(), (Rect { 150, 125.125, 100.5, 50.25 }));
    EXPECT_EQ(item(0).imageView()->frame(), (Rect { 0, 0, 100.5, 50.25 }));
    // Tall box: x = 10 + 15 = 25, y = 20 + 22.5 = 42.5; w = 30, h = 90 × 30
    // / 60 = 45. Its slot is empty: the photo view keeps its frame.
    EXPECT_EQ(item(1).frame(), (Rect { 25, 42.5, 30, 45 }));
    // A factor of 0 would leave nothing.
    bvc.zoomImgsBox(0);
    EXPECT_EQ(item(1).frame(), (Rect { 25, 42.5, 30, 45 }));
}

TEST_F(EditorCommandTest, AddingAndRemovingCellsIsForPagesThatAreNoGrid)
{
    newPage(layoutvalue::kCircular, { 800, 600, 1, 2, 2 }, 2);
    bvc.addViewNode();
    EXPECT_EQ(acv().nodes().size(), 3u);
    EXPECT_EQ(bvc.pageinfo(), "3 Images / 800 × 600 pixels");
    select(0);
    bvc.removeViewNode();
    EXPECT_EQ(acv().nodes().size(), 2u);
    EXPECT_EQ(acv().nodesShadow().size(), 2u);
    EXPECT_EQ(document.changes.size(), 2u);

    newPage(layoutvalue::kGrid, { 800, 600, 1, 2, 2 }, 2);
    bvc.addViewNode();
    select(0);
    bvc.removeViewNode();
    EXPECT_EQ(acv().nodes().size(), 2u);
    EXPECT_TRUE(document.changes.empty());
}

// A text item lies over the page's cells and holds none: Delete removes it
// on every layout, "Grid" included, where a photo cell stays put.
TEST_F(EditorCommandTest, DeleteRemovesASelectedTextItemOnEveryLayout)
{
    using namespace layoutvalue;
    for (int layout : { kCircular, kGrid, kHeart, kClassic, kFreeStyle, kFocus }) {
        SCOPED_TRACE(layout);
        newPage(layout, { 800, 600, 1, 2, 2 }, 2);
        bvc.addTextViewNode();
        bvc.hideTextView();
        ASSERT_EQ(count(true), 1);
        select(acv().nodes().size() - 1);
        EXPECT_TRUE(bvc.canDelete());
        document.changes.clear();
        // The key the user presses, as the page's container hears it.
        container->keyDown(Event::key(Event::Type::KeyDown, Event::ForwardDeleteKeyCode, ""));
        EXPECT_EQ(count(true), 0);
        EXPECT_EQ(count(false), 2);
        EXPECT_EQ(acv().nodesShadow().size(), 2u);
        EXPECT_FALSE(document.changes.empty());
    }
    // A photo cell of a grid is cleared, not taken away: Delete is not
    // offered for it.
    newPage(kGrid, { 800, 600, 1, 2, 2 }, 2);
    select(0);
    EXPECT_FALSE(bvc.canDelete());
    bvc.removeViewNode();
    EXPECT_EQ(count(false), 2);
}

TEST_F(EditorCommandTest, ClearingAPhotoForgetsItsFileSoItStaysClearedWhenSaved)
{
    newPage(layoutvalue::kGrid, { 800, 600, 1, 2, 2 }, 2);
    acv().randomfillset() = { 0, 1 };
    select(1);
    bvc.deleteImage();
    EXPECT_FALSE(item(1).imageView()->hasImage());
    EXPECT_EQ(item(1).imageView()->getImagepath(), "");
    EXPECT_TRUE(item(0).imageView()->hasImage());
    EXPECT_EQ(acv().randomfillset(), (std::set<int> { 0 }));
    EXPECT_EQ(document.changes.size(), 1u);
}

TEST_F(EditorCommandTest, AppearanceCommandsMarkTheDocumentAndBorderWidthIsForFreePages)
{
    newPage(layoutvalue::kClassic, { 800, 600, 1, 2, 2 }, 2);
    bvc.bordWidth(7);
    EXPECT_NE(acv().appearance().nbordwidth, 7);
    EXPECT_TRUE(document.changes.empty());
    bvc.photoShadow(false);
    bvc.pagegradient(true);
    bvc.changePlace(11);
    bvc.upDateLayout(1, 2, 3, 4);
    EXPECT_FALSE(acv().appearance().isShadow);
    EXPECT_TRUE(acv().appearance().isGradient);
    EXPECT_EQ(acv().appearance().nPlace, 11);
    EXPECT_EQ(acv().appearance().padrect, (Rect { 1, 2, 3, 4 }));
    EXPECT_EQ(document.changes.size(), 4u);

    newPage(layoutvalue::kHeart, { 800, 600, 1, 2, 2 }, 2);
    bvc.bordWidth(7);
    EXPECT_EQ(acv().appearance().nbordwidth, 7);
    EXPECT_EQ(document.changes.size(), 1u);
}

TEST_F(EditorCommandTest, OpenFolderAlertsAndAsksBeforeClearingThePage)
{
    std::string file = (folder / "note.txt").string();
    std::ofstream(file) << "x";
    std::string missing = (folder / "gone").string();
    std::string photos = (folder / "photos").string();
    std::filesystem::create_directories(photos);
    newPage(layoutvalue::kFreeStyle, { 800, 600, 1, 2, 2 }, 2);

    EXPECT_FALSE(bvc.browseChosenPath(file));
    EXPECT_FALSE(bvc.browseChosenPath(missing));
    ASSERT_EQ(dialogs->alertsShown().size(), 2u);
    EXPECT_EQ(dialogs->alertsShown()[0].messageText, "Can't browse path");
    EXPECT_EQ(dialogs->alertsShown()[0].informativeText, "Path exists but isn't a directory (" + file + ")");
    EXPECT_EQ(dialogs->alertsShown()[0].buttons, (std::vector<std::string> { "OK" }));
    EXPECT_EQ(dialogs->alertsShown()[1].informativeText, "Path doesn't exist (" + missing + ")");
    EXPECT_EQ(acv().nodes().size(), 2u);

    // A page with items: the user is asked, and Cancel keeps the page.
    dialogs->answerAlert(1);
    EXPECT_FALSE(bvc.browseChosenPath(photos));
    EXPECT_EQ(acv().nodes().size(), 2u);
    EXPECT_TRUE(document.changes.empty());
    dialogs->answerAlert(0);
    EXPECT_TRUE(bvc.browseChosenPath(photos));
    EXPECT_TRUE(acv().nodes().empty());
    ASSERT_TRUE(bvc.assetCollection());
    EXPECT_EQ(bvc.assetCollection()->rootURL(), photos);
    EXPECT_EQ(document.changes.size(), 1u);
    // An empty page is browsed without asking.
    size_t asked = dialogs->alertsShown().size();
    EXPECT_TRUE(bvc.browseChosenPath(photos));
    EXPECT_EQ(dialogs->alertsShown().size(), asked);

    // The open panel offers folders only, from the Pictures folder; its
    // choice takes the same road.
    dialogs->scriptOpenPanel({ Dialogs::OK, { missing } });
    bvc.openFolderToBrowse();
    ASSERT_EQ(dialogs->openPanelRequests().size(), 1u);
    EXPECT_TRUE(dialogs->openPanelRequests()[0].canChooseDirectories);
    EXPECT_FALSE(dialogs->openPanelRequests()[0].canChooseFiles);
    EXPECT_EQ(dialogs->openPanelRequests()[0].directory, Paths::pictures());
    EXPECT_EQ(dialogs->alertsShown().back().informativeText, "Path doesn't exist (" + missing + ")");
}

TEST_F(EditorCommandTest, StackingActionsMarkTheDocumentChanged)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 1, 3, 3 }, 3);
    select(0);
    bvc.goFront();
    bvc.moveDown();
    bvc.goBack();
    bvc.moveUp();
    EXPECT_EQ(document.changes.size(), 4u);
    EXPECT_EQ(acv().nodesShadow().size(), 3u);
    EXPECT_EQ(acv().firstSelectedIndex(), 1);
}

}
}
