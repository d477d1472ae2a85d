/*
 * Exercises the page's item operations against real PNG files written to a temporary folder:
 * inserting empty slots and text, removing and selecting items, filling slots from a picture list,
 * taking folder photos, and dropping files. The Items fixture sets a recording editor as the
 * page's controller and writes solid pictures on demand. After each operation it waits for the
 * picture reads that run off the main thread and collects the assets still loading previews, so
 * that its destructor can wait for them before the folder is deleted. Most tests script the random
 * draws with ScriptedDraws and check frames, the cell lists, and whether nodes, decorations and
 * subviews line up. The last test runs a seeded random sequence of operations and checks those
 * invariants after every step.
 */
#include <chrono>
#include <cmath>
#include <map>
#include <fstream>
#include <random>
#include <set>

#include "platform/core/MainThread.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/DraggingInfo.h"
#include "support/CanvasFixture.h"
#include "support/HostilePhotoPaths.h"
#include "support/MainThreadFileReads.h"
#include "support/TemporaryFolder.h"
#include "support/LayoutFakes.h"
#include "models/AssetCollection.h"
#include "platform/graphics/ImageFile.h"
#include "layout/LayoutValue.h"

using namespace montrelle;
using namespace montrelle::test;
using montrelle::test::ScriptedDraws;

namespace {

// Short aliases for the layout values that setLayout takes.
constexpr int kCircular = layoutvalue::kCircular;
constexpr int kGrid = layoutvalue::kGrid;
constexpr int kHeart = layoutvalue::kHeart;
using layoutvalue::kClassic;
constexpr int kFreeStyle = layoutvalue::kFreeStyle;
constexpr int kFocus = layoutvalue::kFocus;

// The canvas with picture files on disk and the item operations' view of
// the page: the kind of every item, back to front.
class Items : public CanvasFixture {
protected:
    Items()
    {
        // The editor records the changes and status messages the page reports; tests compare them
        // through controller.changes and controller.statuses.
        canvas->setbvc(&controller);
    }

    // Dropped files start preview loads on threads of their own; they are
    // let finish before the pictures' folder goes.
    ~Items() override
    {
        // Items added since the last call may still be loading, so the set is refreshed before the
        // wait; the wait gives up after ten seconds so that it cannot hang the suite.
        keepPreviews();
        MainThread::pumpUntil([&] {
            return std::none_of(loading.begin(), loading.end(), [](const auto& asset) { return asset->isLoadingPreview(); });
        },
            std::chrono::seconds(10));
    }

    // Once the page's reads are in: what a drop placed is then in place.
    void keepPreviews()
    {
        // Fails the test if the page's pending picture reads never arrive; the nodes are scanned
        // either way.
        EXPECT_TRUE(picturesArrived(*canvas));
        for (const auto& node : canvas->nodes()) {
            if (node->asset() && node->asset()->isLoadingPreview())
                loading.insert(node->asset());
        }
    }

    std::string picture(int width, int height, const std::string& name = "")
    {
        // Without a name the file is named by its size, for example "400x300.png", so two unnamed
        // calls with the same size write the same path.
        std::string path = pictures.file((name.empty() ? std::to_string(width) + "x" + std::to_string(height) : name) + ".png");
        // Each picture is one flat colour, so tests tell pictures apart by path and size only.
        EXPECT_TRUE(ImageFile::writePNG(solidImage(width, height, Color::rgb(0.3, 0.5, 0.7)).bitmap(), path));
        return path;
    }

    SlideCarrierView& item(size_t i) { return *canvas->nodes().at(i)->rootView(); }
    // Slots and text items differ from addItem's default only in the trailing arguments; the third
    // is true for text.
    SlideCarrierView& addSlot(const Rect& frame = { 10, 20, 100, 100 }) { return addItem(frame, 0, false, false); }
    SlideCarrierView& addText() { return addItem({ 30, 40, 120, 30 }, 0, true, false); }

    // nodes, nodesShadow, the subviews and the decoration layers agree.
    void expectAligned()
    {
        const auto& nodes = canvas->nodes();
        // The sizes are asserted first so that the index loop below cannot run past a shorter
        // list.
        ASSERT_EQ(nodes.size(), canvas->nodesShadow().size());
        ASSERT_EQ(nodes.size(), canvas->subviews().size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Item i's view must be subview i, so the subview order is the nodes order.
            EXPECT_EQ(canvas->subviews()[i].get(), nodes[i]->rootView().get()) << i;
            Layer* shadow = canvas->nodesShadow()[i]->rootView()->getShadowLayer().get();
            const auto& layers = canvas->rootLayer()->sublayers();
            // This checks only that each decoration is a sublayer; their order is tested
            // separately.
            EXPECT_TRUE(std::any_of(layers.begin(), layers.end(), [&](const auto& l) { return l.get() == shadow; })) << i;
        }
    }

    TemporaryFolder pictures { "montrelle-canvas" };
    ChangeRecordingEditor controller;
    std::set<std::shared_ptr<Asset>> loading;
};

}

// ---- Inserting ----

// Slots put in many at once, as a saved page restores them, stand as slots
// put in one after another do: each item's decoration just under its own
// item, so that a border and a shadow show over the items below.
TEST_F(Items, ManySlotsAtOnceStandAsOneAfterAnother)
{
    // Seven items result: the photo, then 3, 1, 1 and 1 slots; the decoration insertions add no
    // nodes, yet each decoration must still end up just under its own item.
    setLayout(kFreeStyle);
    canvas->setTemplateChooseMode(true);
    addItem({ 0, 0, 50, 50 });
    canvas->insertDecorationNodes(3);
    canvas->insertEmptySlots(3);
    canvas->insertEmptyNodeToAssetAtIndex(0);
    canvas->insertDecorationNodes(2);
    canvas->insertEmptySlots(1);
    canvas->insertEmptySlots(1);
    ASSERT_EQ(canvas->nodes().size(), 7u);
    expectAligned();
    std::vector<std::string> order;
    // Walks the root layer's sublayers back to front and names each one by the node whose
    // decoration or item it is, so the expected list reads decoration 0, item 0, decoration 1,
    // item 1, and so on.
    for (const auto& layer : canvas->rootLayer()->sublayers()) {
        for (size_t i = 0; i < canvas->nodes().size(); ++i) {
            if (layer == canvas->nodesShadow()[i]->rootView()->getShadowLayer())
                order.push_back("decoration " + std::to_string(i));
            if (layer == canvas->nodes()[i]->rootView()->layer())
                order.push_back("item " + std::to_string(i));
        }
    }
    std::vector<std::string> expected;
    for (size_t i = 0; i < 7; ++i)
        for (const char* kind : { "decoration ", "item " })
            expected.push_back(kind + std::to_string(i));
    EXPECT_EQ(order, expected);
    // Item 0 is the 50 × 50 photo; every slot from 1 on has the same size, however it was
    // inserted.
    for (size_t i = 1; i < 7; ++i)
        EXPECT_EQ(canvas->nodes()[i]->rootView()->frame().size, canvas->nodes()[1]->rootView()->frame().size) << i;
}

TEST_F(Items, EmptySlotSizeFollowsThePageShareCappedAt120)
{
    struct Case {
        Size page;
        int totalView;
        Size slot;
    };
    // The cases fit a slot height equal to the square root of the page area per slot, rounded down
    // and capped at 120, with a width 20 more. For example, 800 × 600 over 100 slots gives √4800 ≈
    // 69.3, so 89 × 69. A count of 0, 1 or below 0 leaves the cap, 140 × 120, and a 0 × 0 page
    // gives 20 × 0.
    const Case cases[] = {
        { { 400, 300 }, 0, { 140, 120 } },
        { { 800, 600 }, 1, { 140, 120 } },
        { { 800, 600 }, 100, { 89, 69 } },
        { { 800, 600 }, -3, { 140, 120 } },
        { { 0, 0 }, 5, { 20, 0 } },
    };
    canvas->setTemplateChooseMode(true);
    for (const Case& c : cases) {
        canvas->setFrame({ 0, 0, c.page.width, c.page.height });
        canvas->setNTotalView(c.totalView);
        // Index 0 is asked for each time, and the fresh slot sits at the origin.
        AssetCollectionViewNode* node = canvas->insertEmptyNodeToAssetAtIndex(0);
        EXPECT_EQ(node->rootView()->frame().size, c.slot) << c.totalView;
        EXPECT_EQ(node->rootView()->frame().origin, Point(0, 0));
    }
}

TEST_F(Items, EmptySlotGoesOnTopWhateverTheIndexAndLooksEmpty)
{
    setLayout(kGrid);
    for (int i = 0; i < 5; ++i)
        addItem({ 10.0 * i, 0, 50, 50 });
    canvas->setChangeType(2);
    AssetCollectionViewNode* node = canvas->insertEmptyNodeToAssetAtIndex(0);
    ASSERT_EQ(canvas->nodes().size(), 6u);
    EXPECT_EQ(canvas->nodes().back().get(), node);
    expectAligned();
    SlideCarrierView& slot = *node->rootView();
    EXPECT_EQ(slot.frame(), Rect(0, 0, 160, 120)) << "Grid leaves the slot to the layout pass";
    EXPECT_FALSE(slot.isText());
    // An empty slot shows both its background layer and its image view; a filled photo hides its
    // background layer, as the fill tests check.
    EXPECT_FALSE(slot.getbackgroundLayer()->isHidden());
    EXPECT_FALSE(slot.imageView()->isHidden());
    EXPECT_EQ(slot.sacv(), container.get());
    EXPECT_EQ(canvas->changeType(), 1);
    ASSERT_TRUE(node->asset());
    EXPECT_EQ(node->asset()->url(), "");
    EXPECT_EQ(canvas->nTotalView(), 0) << "the callers count the slots";
}

TEST_F(Items, SlotsOnFreeLayoutsArePlacedFromTheDrawsAndTinyPagesDoNotDivideByZero)
{
    struct Case {
        int layout;
        Rect page;
        std::vector<int32_t> draws;
        Rect frame;
        double rotation;
    };
    const Case cases[] = {
        // Circular, first slot: its own 140 × 120 frame; x = 200 - 7 + 140,
        // y = 150 + 9 - 60; tilt 361 mod 360.
        { kCircular, { 0, 0, 400, 300 }, { 7, 9, 361 }, { 333, 99, 140, 120 }, 1 },
        { kHeart, { 0, 0, 400, 300 }, { 107, 84, 5 }, { 333, 99, 140, 120 }, 5 },
        // Free Style: x = 300 mod 260, y = 190 mod 180, tilt 95 mod 90.
        { kFreeStyle, { 0, 0, 400, 300 }, { 300, 190, 95 }, { 40, 10, 140, 120 }, 5 },
        // Pages too small for any offset place at the offset 0: a 3 × 3
        // page with one slot gives a 23 × 3 slot at 1.5 + 23, 1.5 - 1.5.
        { kCircular, { 0, 0, 3, 3 }, { 7, 9, 1 }, { 24.5, 0, 23, 3 }, 1 },
        { kFreeStyle, { 0, 0, 100, 50 }, { 7, 9, 2 }, { 0, 0, 140, 120 }, 2 },
    };
    for (const Case& c : cases) {
        // Each case scripts exactly the three draws one slot uses, as the check on used below
        // requires.
        ScriptedDraws draws(c.draws);
        // Each case starts from an emptied page.
        canvas->reloadData();
        setLayout(c.layout);
        canvas->setFrame(c.page);
        // Only the 3 × 3 page counts one slot; the others count none, which the size rule turns
        // into the 140 × 120 cap.
        canvas->setNTotalView(c.page.width() < 10 ? 1 : 0);
        AssetCollectionViewNode* node = canvas->insertEmptyNodeToAssetAtIndex(0);
        EXPECT_EQ(node->rootView()->frame(), c.frame) << c.layout << " " << c.page.width();
        EXPECT_EQ(node->rootView()->frameRotation(), c.rotation) << c.layout;
        EXPECT_EQ(draws.source().used, 3u);
    }
}

TEST_F(Items, ClassicCutsTheFirstLargestCellAndTheOwnerGivesUpItsPart)
{
    ScriptedDraws draws({ 10 });
    setLayout(kClassic);
    // nPlace 6 is the gap between a cell and its item: each photo frame below is its cell shrunk
    // by 6 on every side.
    canvas->appearance().nPlace = 6;
    // Cells are strings of the form {{x, y}, {w, h}}; cells 1 and 2 tie as largest at 400 × 300,
    // and the first of them, cell 1, is the one cut.
    canvas->rectArray() = { "{{0, 0}, {100, 300}}", "{{100, 0}, {400, 300}}", "{{500, 0}, {400, 300}}" };
    addItem({ 6, 6, 88, 288 });
    addText();
    addItem({ 106, 6, 388, 288 });
    addItem({ 506, 6, 388, 288 });

    AssetCollectionViewNode* node = canvas->insertEmptyNodeToAssetAtIndex(0);

    // v = 10 < 400 / 4: a vertical cut at 3/8 of the width plus v.
    EXPECT_EQ(canvas->rectArray(), (std::vector<std::string> { "{{0, 0}, {100, 300}}", "{{100, 0}, {160, 300}}", "{{500, 0}, {400, 300}}", "{{260, 0}, {240, 300}}" }));
    // The cut line is recorded as a 1-wide rect at x = 100 + 160 = 260, with the split cell in
    // cgbigrect, one entry each.
    EXPECT_EQ(canvas->cgpath(), (std::vector<std::string> { "{{260, 0}, {1, 300}}" }));
    EXPECT_EQ(canvas->cgbigrect(), (std::vector<std::string> { "{{100, 0}, {400, 300}}" }));
    EXPECT_EQ(canvas->divRects(), canvas->rectArray()) << "one cell per photo item, in nodes order";
    // Cell 1 belongs to item 2, since the text item 1 holds no cell, so item 2 shrinks to 160 - 12
    // = 154 wide; the new slot gets 240 - 12 = 228.
    EXPECT_EQ(item(2).frame(), Rect(106, 6, 154, 288));
    EXPECT_EQ(node->rootView()->frame(), Rect(266, 6, 228, 288));
    EXPECT_EQ(item(1).frame(), Rect(30, 40, 120, 30));
    expectAligned();
}

TEST_F(Items, FocusCutsTheSecondLargestCellAndCellLayoutsDegradeSafely)
{
    {
        // Horizontal cut of the 200 × 300 cell: v = 0 + 200/4 + 1,
        // c = 112.5 + 51 - 50.
        ScriptedDraws draws({ 0 });
        setLayout(kFocus);
        canvas->rectArray() = { "{{0, 0}, {500, 300}}", "{{500, 0}, {200, 300}}", "{{700, 0}, {100, 100}}" };
        addItem({ 0, 0, 500, 300 });
        addItem({ 500, 0, 200, 300 });
        addItem({ 700, 0, 100, 100 });
        canvas->insertEmptyNodeToAssetAtIndex(0);
        EXPECT_EQ(canvas->cgbigrect(), (std::vector<std::string> { "{{500, 0}, {200, 300}}" }));
        // 113.5 + 186.5 = 300: the two halves keep the cell's full height, with the upper half
        // staying at index 1 and the lower half appended at index 3.
        EXPECT_EQ(canvas->rectArray()[1], "{{500, 0}, {200, 113.5}}");
        EXPECT_EQ(canvas->rectArray()[3], "{{500, 113.5}, {200, 186.5}}");
        EXPECT_EQ(canvas->divRects().size(), 4u);
    }
    struct Case {
        int layout;
        std::vector<std::string> cells;
        bool template_;
        size_t cellsAfter;
    };
    // One cell is cut in two; no cells leave nothing to cut; template mode leaves the cell list
    // alone; a 2 × 1 cell beside a zero cell still ends with three cells and a finite frame.
    const Case cases[] = {
        { kFocus, { "{{0, 0}, {400, 300}}" }, false, 2 }, // one cell: cut it
        { kClassic, {}, false, 0 }, // nothing to cut
        { kClassic, { "{{0, 0}, {400, 300}}" }, true, 1 }, // the caller places it
        { kFocus, { "{{0, 0}, {2, 1}}", "{{0, 0}, {0, 0}}" }, false, 3 },
    };
    for (const Case& c : cases) {
        ScriptedDraws draws;
        canvas->reloadData();
        canvas->cgpath().clear();
        canvas->cgbigrect().clear();
        setLayout(c.layout);
        canvas->rectArray() = c.cells;
        canvas->setTemplateChooseMode(c.template_);
        AssetCollectionViewNode* node = canvas->insertEmptyNodeToAssetAtIndex(0);
        EXPECT_EQ(canvas->rectArray().size(), c.cellsAfter);
        // Cut paths and big rects are recorded in pairs, so the two lists keep the same length.
        EXPECT_EQ(canvas->cgpath().size(), canvas->cgbigrect().size());
        EXPECT_TRUE(finite(node->rootView()->frame()));
        EXPECT_EQ(canvas->nodes().size(), 1u);
    }
}

TEST_F(Items, TextItemIsTheOnlySelectedOneAtARandomPlaceAndTilt)
{
    ScriptedDraws draws({ 1000, 1000, 50 });
    addItem({ 0, 0, 50, 50 }).setSelected(true);
    // The layer is shown here so that the hiding checked below comes from the text insertion.
    item(0).getLayer()->setHidden(false);
    canvas->addTextAssetCollectionViewNode();
    ASSERT_EQ(canvas->nodes().size(), 2u);
    SlideCarrierView& text = item(1);
    EXPECT_TRUE(text.isText());
    EXPECT_TRUE(text.imageView()->isHidden());
    EXPECT_TRUE(text.getSelected());
    EXPECT_FALSE(text.getLayer()->isHidden());
    EXPECT_FALSE(item(0).getSelected());
    EXPECT_TRUE(item(0).getLayer()->isHidden());
    // 1000 mod 240, 1000 mod 180, 50 mod 45.
    EXPECT_EQ(text.frame(), Rect(40, 100, 160, 120));
    EXPECT_EQ(text.frameRotation(), 5);
    // The container is told only to hide its shape view, once.
    EXPECT_EQ(container->calls, (std::vector<std::string> { "hideShapeView" }));
    expectAligned();

    // A canvas no larger than the item places it at the origin.
    canvas->setFrame({ 0, 0, 100, 100 });
    // On a 100 × 100 page no offset range is left; index 7 lies past the two nodes, and the text
    // item is still added third.
    canvas->insertTextNodeToAssetAtIndex(7);
    EXPECT_EQ(item(2).frame().origin, Point(0, 0));
}

// ---- Removing ----

TEST_F(Items, RemovingEmptySlotsKeepsPhotosAndTextAndRecountsSlots)
{
    addItem({ 0, 0, 10, 10 });
    addSlot();
    addText();
    addItem({ 0, 0, 10, 10 });
    addSlot();
    addItem({ 0, 0, 10, 10 });
    canvas->setNTotalView(5);
    canvas->randomfillset() = { 0, 1, 2, 3 };
    canvas->removeEmptyShape();
    ASSERT_EQ(canvas->nodes().size(), 4u);
    // Each removed slot lowers the count by one: 5 - 2 = 3.
    EXPECT_EQ(canvas->nTotalView(), 3);
    EXPECT_TRUE(item(1).isText());
    // The slot at 4 held no drawn cell; the one at 1 gives up cell 1, and
    // cells 2 and 3 move down with their items: the text and the photo.
    EXPECT_EQ(canvas->randomfillset(), (std::set<int> { 0, 1, 2 }));
    expectAligned();

    // A page holding only a slot ends empty, with no drawn cells and a count of 0.
    canvas->reloadData();
    addSlot();
    canvas->removeEmptyShape();
    EXPECT_TRUE(canvas->nodes().empty());
    EXPECT_TRUE(canvas->randomfillset().empty());
    EXPECT_EQ(canvas->nTotalView(), 0);
}

TEST_F(Items, RemovingAnItemLeavesItsDecorationToTheCallerAndBadIndexesAlone)
{
    addItem({ 0, 0, 10, 10 });
    addItem({ 0, 0, 20, 20 });
    // Index 5 lies past the end, so nothing is removed.
    canvas->removeNodeForAssetAtIndex(5);
    EXPECT_EQ(canvas->nodes().size(), 2u);
    SlideCarrierView* second = &item(1);
    canvas->removeNodeForAssetAtIndex(0);
    ASSERT_EQ(canvas->nodes().size(), 1u);
    EXPECT_EQ(&item(0), second);
    EXPECT_EQ(canvas->subviews().size(), 1u);
    // The decoration list still holds both entries: removing a decoration is the caller's job, as
    // the random-sequence test does by hand.
    EXPECT_EQ(canvas->nodesShadow().size(), 2u);
}

TEST_F(Items, SelectAllSelectsOrDeselectsEveryItem)
{
    addItem({ 0, 0, 10, 10 });
    addText();
    for (bool select : { true, false }) {
        canvas->selectAllShapes(select);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(item(i).getSelected(), select);
            // Selecting shows an item's layer and deselecting hides it, for text and photo items
            // alike.
            EXPECT_EQ(item(i).getLayer()->isHidden(), !select);
        }
    }
}

// ---- Folder items ----

TEST_F(Items, FolderPhotosBecomeShownPhotoItemsAndARemovedPhotoTakesOnlyItsOwnItem)
{
    // The fill's picture list is set first so the test can show that folder photos do not take it.
    canvas->setImages({ picture(40, 30, "fill") });
    addItem({ 0, 0, 10, 10 });
    auto folder = std::make_shared<AssetCollection>(pictures.path());
    canvas->setAssetCollection(folder);
    EXPECT_TRUE(canvas->nodes().empty()) << "a new model empties the page";
    EXPECT_EQ(canvas->nTotalView(), 0);
    // The user's own photo counts as one slot, and the folder is declared to hold two, before the
    // insertions.
    addItem({ 0, 0, 10, 10 }); // a photo of the user's own, added since
    SlideCarrierView* users = &item(0);
    canvas->setNTotalView(1);
    canvas->setAssetCount(2);

    auto a = std::make_shared<Asset>(picture(60, 40, "a"));
    auto b = std::make_shared<Asset>(picture(30, 60, "b"));
    // b carries a 16 × 12 preview, yet its item must end up showing the whole file.
    b->setPreviewImage(solidImage(16, 12, Color::rgb(1, 1, 1)));
    {
        // MainThreadFileReads records any file read made on the main thread within this scope.
        MainThreadFileReads reads;
        folder->insertObject(a, 0);
        folder->insertObject(b, 1);
        keepPreviews();
        EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";
    }
    ASSERT_EQ(canvas->nodes().size(), 3u);
    EXPECT_EQ(canvas->nTotalView(), 3) << "each folder photo is a photo slot of the page";
    for (size_t i : { size_t(1), size_t(2) }) {
        SlideCarrierView& shown = item(i);
        const auto& asset = i == 1 ? a : b;
        SCOPED_TRACE(asset->url());
        EXPECT_EQ(canvas->nodes()[i]->asset(), asset);
        EXPECT_FALSE(shown.isHidden());
        EXPECT_FALSE(shown.isText());
        EXPECT_EQ(shown.layer()->superlayer(), canvas->layer().get()) << "its layer stays in the page's tree";
        // Its own file, whole: neither the fill's picture nor a thumbnail.
        EXPECT_EQ(shown.imageView()->getImagepath(), asset->url());
        EXPECT_EQ(shown.imageView()->image().path(), asset->url());
        EXPECT_TRUE(shown.getbackgroundLayer()->isHidden());
    }
    EXPECT_EQ(canvas->addedCount(), 2);
    EXPECT_TRUE(canvas->isAddSubViewFinished());
    expectAligned();

    // A file dropped on a folder photo lands there, as on any photo.
    std::string dropped = picture(50, 50, "dropped");
    // A drop returns true when it placed something; the preview load it starts is collected before
    // the path is checked.
    EXPECT_TRUE(item(2).imageView()->performDragOperation(DraggingInfo::files({ dropped }, {})));
    keepPreviews();
    EXPECT_EQ(item(2).imageView()->getImagepath(), dropped);

    // Folder index 0 is a, which is page item 1; the user's photo at page index 0 stays.
    folder->removeObjectFromAssetsAtIndex(0);
    ASSERT_EQ(canvas->nodes().size(), 2u);
    EXPECT_EQ(&item(0), users) << "the folder index is no index into the page";
    EXPECT_EQ(canvas->nTotalView(), 2);
    EXPECT_EQ(canvas->addedCount(), 1);
    EXPECT_EQ(layoutPasses, 1);
    expectAligned();

    // Emptying the list, then inserting and removing one photo, leaves no item and a slot count of
    // 0.
    folder->setAssets({});
    EXPECT_TRUE(canvas->nodes().empty()) << "a replaced list empties the page";
    folder->insertObject(a, 0);
    folder->removeObjectFromAssetsAtIndex(0);
    EXPECT_TRUE(canvas->nodes().empty());
    EXPECT_EQ(canvas->nTotalView(), 0);
}

// A photo whose file no longer reads, or is a pipe or a device, stays as
// an empty slot, which a drop can fill; the window never waits for it.
TEST_F(Items, AnUnreadableFolderPhotoLeavesAnEmptySlot)
{
    // HostilePhotoPaths provides a pipe and a zeros device path in the folder, and endsPromptly
    // fails if the wrapped code blocks.
    HostilePhotoPaths hostile(pictures.path());
    auto folder = std::make_shared<AssetCollection>(pictures.path());
    canvas->setAssetCollection(folder);
    // gone.jpg is never written, so the first file does not exist.
    std::vector<std::string> files = { pictures.file("gone.jpg"), hostile.pipe(), hostile.zeros() };
    EXPECT_TRUE(hostile.endsPromptly([&] {
        for (size_t i = 0; i < files.size(); ++i)
            folder->insertObject(std::make_shared<Asset>(files[i]), i);
    }));
    keepPreviews();
    ASSERT_EQ(canvas->nodes().size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // Each one stays an empty slot: no image, and its background layer shown.
        EXPECT_FALSE(item(i).imageView()->hasImage());
        EXPECT_FALSE(item(i).getbackgroundLayer()->isHidden());
    }
    // The drop fills item 0, the slot of the missing file.
    EXPECT_TRUE(item(0).imageView()->performDragOperation(DraggingInfo::files({ picture(20, 20) }, {})));
    keepPreviews();
}

// The pass a finished scan runs sizes the folder's items by their pictures:
// it waits for those still being read, and runs once they are all in. A
// thumbnail shown first gives way to the whole picture.
TEST_F(Items, AFinishedScanLaysThePageOutOnceItsPhotosPicturesAreIn)
{
    auto folder = std::make_shared<AssetCollection>(pictures.path());
    canvas->setAssetCollection(folder);
    std::vector<std::shared_ptr<Asset>> photos;
    for (int i = 0; i < 4; ++i)
        photos.push_back(std::make_shared<Asset>(picture(40 + 10 * i, 30, "p" + std::to_string(i))));
    // Photo 1 starts with a 4 × 3 thumbnail, yet the single pass must see its whole file.
    photos[1]->setPreviewImage(solidImage(4, 3, Color::rgb(1, 1, 1)));
    std::vector<std::vector<std::string>> seenByPasses;
    // The pass records the path each node shows; a second pass, or one run before all pictures are
    // in, would change the list compared below.
    canvas->setLayoutPass([&](AssetCollectionView& page) {
        std::vector<std::string> seen;
        for (const auto& node : page.nodes())
            seen.push_back(node->imageView()->image().path());
        seenByPasses.push_back(seen);
    });
    MainThreadFileReads reads;
    for (size_t i = 0; i < photos.size(); ++i)
        folder->insertObject(photos[i], i);
    // The notification carries the folder and its photo count, 4.
    canvas->loadFinish({ AssetCollection::PhotoLoadFinishedNotification, folder.get(), int(photos.size()) });
    keepPreviews();
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";
    std::vector<std::string> whole;
    for (const auto& photo : photos)
        whole.push_back(photo->url());
    EXPECT_EQ(seenByPasses, std::vector<std::vector<std::string>> { whole });
    EXPECT_TRUE(canvas->isAddSubViewFinished());
    EXPECT_FALSE(canvas->isReadingPictures());
}

// ---- The fill ----

TEST_F(Items, FillSizesThePhotoToCoverItsCell)
{
    struct Case {
        int layout;
        Size picture;
        Rect item;
        Rect photo;
        Rect itemAfter;
    };
    // Grid, Classic and Focus keep the item and give the photo a frame relative to it that covers
    // it, with negative offsets cropping the overflow. Free Style resizes the item to the
    // picture's 4 : 3 shape, 252 × 189, with the photo at its origin.
    const Case cases[] = {
        { kGrid, { 400, 300 }, { 5, 5, 200, 150 }, { -15, -11.5, 230, 173 }, { 5, 5, 200, 150 } },
        { kGrid, { 400, 300 }, { 5, 5, 300, 300 }, { -49, 0, 398, 300 }, { 5, 5, 300, 300 } },
        { kClassic, { 300, 400 }, { 5, 5, 300, 100 }, { 0, -150.5, 300, 401 }, { 5, 5, 300, 100 } },
        { kFocus, { 300, 400 }, { 5, 5, 100, 300 }, { -62, 0, 224, 300 }, { 5, 5, 100, 300 } },
        { kFreeStyle, { 400, 300 }, { 5, 7, 100, 100 }, { 0, 0, 252, 189 }, { 5, 7, 252, 189 } },
    };
    for (const Case& c : cases) {
        canvas->reloadData();
        setLayout(c.layout);
        bool free = c.layout == kFreeStyle;
        canvas->setFrame(free ? Rect { 0, 0, 1000, 800 } : Rect { 0, 0, 800, 600 });
        // Free Style counts 10 slots on a 1000 × 800 page; the cell layouts count 12 on 800 × 600.
        canvas->setNTotalView(free ? 10 : 12);
        std::string path = picture(int(c.picture.width), int(c.picture.height));
        canvas->setImages({ path });
        SlideCarrierView& slot = addSlot(c.item);
        MainThreadFileReads reads;
        // setNodeImage returns before the picture is read; only after picturesArrived is the
        // picture in place.
        canvas->setNodeImage(0);
        EXPECT_FALSE(slot.imageView()->hasImage()) << "the picture is read off the main thread";
        ASSERT_TRUE(picturesArrived(*canvas));
        EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";
        EXPECT_EQ(slot.imageView()->frame(), c.photo) << c.layout << " " << stringFromRect(c.item);
        EXPECT_EQ(slot.frame(), c.itemAfter);
        EXPECT_EQ(slot.imageView()->getImagepath(), path);
        EXPECT_EQ(slot.imageView()->image().size(), c.picture) << "the picture arrives as the asset's preview";
        EXPECT_EQ(slot.imageView()->imageScaling(), ImageView::ImageScaling::AxesIndependently);
        EXPECT_TRUE(slot.getbackgroundLayer()->isHidden());
    }
}

TEST_F(Items, FillOfAPageWithoutSlotsOrAnUnreadablePictureStaysDefined)
{
    setLayout(kGrid);
    std::string path = picture(400, 300);
    canvas->setImages({ path });
    SlideCarrierView& slot = addSlot({ 0, 0, 100, 50 });
    // A count of 0 slots, so the fill records no draw.
    canvas->setNTotalView(0);
    canvas->addAssetCollectionViewNode();
    EXPECT_TRUE(canvas->randomfillset().empty());
    canvas->setNodeImage(0);
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_TRUE(finite(slot.imageView()->frame()));
    // The picture is centred on the 100 × 50 item at full size: (100 - 400) / 2 = -150 and (50 -
    // 300) / 2 = -125.
    EXPECT_EQ(slot.imageView()->frame(), Rect(-150, -125, 400, 300)) << "sized as for one slot";
    // Index 9 has no node; no expectation follows, the call just has to return.
    canvas->setNodeImage(9);

    setLayout(kFreeStyle);
    // not-there.jpg is never written, so the read fails and the slot keeps its empty look and its
    // size.
    canvas->setImages({ pictures.file("not-there.jpg") });
    SlideCarrierView& other = addSlot({ 0, 0, 100, 50 });
    canvas->setNodeImage(1);
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_FALSE(other.imageView()->hasImage());
    EXPECT_EQ(other.imageView()->getImagepath(), "");
    EXPECT_FALSE(other.getbackgroundLayer()->isHidden());
    EXPECT_EQ(other.frame(), Rect(0, 0, 100, 50));
}

TEST_F(Items, FillDrawsOnlyFreeSlotsAndNeverHangs)
{
    setLayout(kGrid);
    std::string path = picture(40, 30);
    for (int i = 0; i < 4; ++i)
        addSlot();
    {
        ScriptedDraws draws({ 0, 2, 6, 3 });
        canvas->setNTotalView(4);
        canvas->setImages({});
        // Slots 0 and 2 count as drawn already.
        canvas->randomfillset() = { 0, 2 };
        canvas->addAssetCollectionViewNode();
        EXPECT_EQ(canvas->randomfillset(), (std::set<int> { 0, 2 })) << "no pictures, no draw recorded";
        canvas->setImages({ path });
        canvas->addAssetCollectionViewNode();
        EXPECT_EQ(canvas->randomfillset(), (std::set<int> { 0, 2, 3 })) << "2 and 6 mod 4 are taken, then 3";
        ASSERT_TRUE(picturesArrived(*canvas));
        // Only slot 3 was drawn in this block, so of the free slots it alone gets the picture.
        EXPECT_TRUE(item(3).imageView()->hasImage());
        EXPECT_FALSE(item(1).imageView()->hasImage());
        EXPECT_EQ(draws.source().seeds.size(), 1u) << "one seed for the second";
    }
    {
        // A source stuck on a taken slot still ends, on the free one.
        ScriptedDraws draws;
        // Slot 1 is the only free one.
        canvas->randomfillset() = { 0, 2, 3 };
        canvas->addAssetCollectionViewNode();
        EXPECT_EQ(canvas->randomfillset(), (std::set<int> { 0, 1, 2, 3 }));
        // Every slot taken: nothing left to draw.
        canvas->addAssetCollectionViewNode();
        EXPECT_EQ(canvas->randomfillset().size(), 4u);
    }
    {
        // A text item drawn is recorded and left as it is.
        ScriptedDraws draws({ 4 });
        // The text item becomes node 4 and the count rises to 5, so a draw of 4 lands on it.
        addText();
        canvas->setNTotalView(5);
        canvas->addAssetCollectionViewNode();
        EXPECT_TRUE(canvas->randomfillset().count(4));
        EXPECT_FALSE(item(4).imageView()->hasImage());
    }
}

TEST_F(Items, FillChoosesAmongAllPicturesAndOverflowSlotsDiffer)
{
    setLayout(kGrid);
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(picture(40 + i, 30, "p" + std::to_string(i)));
    canvas->setImages(paths);
    for (int i = 0; i < 8; ++i)
        addSlot();
    {
        // Slot 2 lies within the five pictures and takes paths[2]; slot 7 lies past them and takes
        // the drawn picture, 4, the last one.
        ScriptedDraws draws({ 4 });
        canvas->setNodeImage(2);
        canvas->setNodeImage(7);
        ASSERT_TRUE(picturesArrived(*canvas));
        EXPECT_EQ(item(2).imageView()->getImagepath(), paths[2]);
        EXPECT_EQ(item(7).imageView()->getImagepath(), paths[4]) << "the last picture can be chosen";
    }
    // With a single picture, slot 6, past the list, takes that one.
    canvas->setImages({ paths[1] });
    canvas->setNodeImage(6);
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(item(6).imageView()->getImagepath(), paths[1]);

    // The real source with the clock standing still: the overflow slots of a
    // fill pass still get different pictures.
    ScriptedDraws still;
    // The random source is reset here, so the draws below are not scripted.
    Random::setSource(nullptr);
    canvas->reloadData();
    canvas->randomfillset().clear();
    canvas->setImages({ paths[0], paths[1], paths[2] });
    canvas->setNTotalView(20);
    for (int i = 0; i < 20; ++i)
        addSlot();
    for (int i = 0; i < 20; ++i)
        canvas->addAssetCollectionViewNode();
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(canvas->randomfillset().size(), 20u);
    std::set<std::string> overflow;
    // Slots 0 to 2 take the picture of their own index, so only slots 3 to 19 are overflow; all
    // three pictures are expected among them.
    for (size_t i = 3; i < 20; ++i)
        overflow.insert(item(i).imageView()->getImagepath());
    EXPECT_EQ(overflow.size(), 3u);
}

// The fill's draws are made at once; its pictures are read off the main
// thread and go in together once the last has arrived, the page's finishing
// touches after them. A file that is a pipe or a device is refused at once,
// as any unreadable picture, and its slot stays empty.
TEST_F(Items, FillReadsItsPicturesOffTheMainThreadAndPlacesThemTogether)
{
    setLayout(kGrid);
    HostilePhotoPaths hostile(pictures.path());
    std::vector<std::string> paths = { picture(40, 30, "a"), hostile.pipe(), picture(30, 40, "b"), hostile.zeros() };
    canvas->setImages(paths);
    // Six slots but four paths, so slots 4 and 5 are overflow.
    canvas->setNTotalView(6);
    for (int i = 0; i < 6; ++i)
        addSlot();
    std::vector<std::string> finished;
    MainThreadFileReads reads;
    EXPECT_TRUE(hostile.endsPromptly([&] {
        ScriptedDraws draws({ 5, 2, 0, 3, 1, 4, 1, 2 });
        for (int i = 0; i < 6; ++i)
            canvas->addAssetCollectionViewNode();
    }));
    // Registered after the draws; it runs only once the pictures are in.
    canvas->afterFill([&] { finished.push_back("after the fill"); });
    EXPECT_EQ(canvas->randomfillset(), (std::set<int> { 0, 1, 2, 3, 4, 5 })) << "the draws are made at once";
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FALSE(item(i).imageView()->hasImage()) << i;
        EXPECT_EQ(item(i).imageView()->getImagepath(), "") << i;
    }
    EXPECT_TRUE(finished.empty());

    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";
    EXPECT_EQ(finished, std::vector<std::string> { "after the fill" });
    // Slots 0 to 3, drawn as 0, 3, 1, 2, take the picture of their own
    // index; 5 and 4 take those drawn for them, 2 ("b") and 1 (the pipe).
    const std::string shown[] = { paths[0], "", paths[2], "", "", paths[2] };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(item(i).imageView()->getImagepath(), shown[i]);
        EXPECT_EQ(item(i).imageView()->hasImage(), !shown[i].empty());
        EXPECT_EQ(item(i).getbackgroundLayer()->isHidden(), !shown[i].empty());
    }
    EXPECT_EQ(controller.changes, std::vector<int> {}) << "the fill's caller marks the change";
    canvas->afterFill([&] { finished.push_back("no fill under way"); });
    // With no fill under way, afterFill runs its callback at once.
    EXPECT_EQ(finished.back(), "no fill under way");
}

// A fill overtaken before its pictures arrive: a layout pass would have
// sized them for another page, an emptied or restored page has no place for
// them. The late pictures go nowhere and the drawn slots are free again; an
// item given a picture of its own meanwhile keeps it.
TEST_F(Items, AFillSupersededBeforeItsPicturesArrivePlacesNothing)
{
    setLayout(kGrid);
    std::string fill = picture(40, 30, "fill");
    std::string dropped = picture(20, 20, "dropped");
    struct Case {
        const char* name;
        std::function<void(const PageState& before)> meanwhile;
        size_t slotsLeft;
    };
    const Case cases[] = {
        { "a layout pass", [&](const PageState&) { canvas->layoutSubviews(); }, 3 },
        { "the page emptied", [&](const PageState&) { canvas->reloadData(); }, 0 },
        { "the page put back", [&](const PageState& before) { canvas->restorePageState(before); }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->reloadData();
        canvas->randomfillset().clear();
        canvas->setImages({ fill });
        canvas->setNTotalView(3);
        for (int i = 0; i < 3; ++i)
            addSlot();
        // Saved before the fill so the third case can put the page back as it stood.
        PageState before = canvas->pageState();
        for (int i = 0; i < 3; ++i)
            canvas->addAssetCollectionViewNode();
        bool finished = false;
        // This must not run, since the fill it waits for places nothing.
        canvas->afterFill([&] { finished = true; });
        c.meanwhile(before);
        ASSERT_TRUE(picturesArrived(*canvas));
        EXPECT_FALSE(finished);
        ASSERT_EQ(canvas->nodes().size(), c.slotsLeft);
        for (size_t i = 0; i < c.slotsLeft; ++i) {
            EXPECT_FALSE(item(i).imageView()->hasImage()) << i;
            EXPECT_EQ(item(i).imageView()->getImagepath(), "") << i;
        }
        EXPECT_TRUE(canvas->randomfillset().empty()) << "the drawn slots are free again";
    }

    canvas->reloadData();
    canvas->randomfillset().clear();
    canvas->setNTotalView(3);
    for (int i = 0; i < 3; ++i)
        addSlot();
    for (int i = 0; i < 3; ++i)
        canvas->addAssetCollectionViewNode();
    // The file is dropped after the fill drew but before its pictures are read; the drop wins for
    // item 1, and the fill still fills items 0 and 2.
    ASSERT_TRUE(canvas->dragImage(1, dropped));
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(item(0).imageView()->getImagepath(), fill);
    EXPECT_EQ(item(1).imageView()->getImagepath(), dropped) << "the drop came after the fill chose";
    EXPECT_EQ(item(2).imageView()->getImagepath(), fill);
}

// ---- Dropping ----

TEST_F(Items, DropWalksForwardThenBackOverFreeItemsAndSaysWhatDidNotFit)
{
    setLayout(kGrid);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(dialogs);
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(picture(40, 30, "drop" + std::to_string(i)));
    std::string old = picture(8, 8, "old");
    struct Case {
        std::string page; // 'f' free, 'p' photo, 't' text
        size_t target;
        size_t files;
        std::string expected; // the file index in each item, '-' unchanged
        bool placed;
        // The alert about the files left over, none when every file went in.
        const char* said;
        const char* why;
    };
    // Traced for "ffpfp" with three files on item 3: file 0 goes to item 3, the walk forward meets
    // only the photo at 4, and the walk back passes the photo at 2, giving file 1 to item 1 and
    // file 2 to item 0. A single file replaces a photo target, but with no free item the files
    // place nothing and the drop returns false.
    const Case cases[] = {
        { "fpf", 1, 1, "-0-", true, "", "" }, // one file replaces the target's photo
        { "fpff", 1, 2, "--01", true, "", "" }, // several pass over the photo
        { "ffpfp", 3, 3, "21-0-", true, "", "" }, // the walk back passes over a photo
        { "fpfpf", 4, 4, "2-1-0", true, "1 of the 4 photos did not fit.", // every free item takes one first
            "No free slot was left on the page for “drop3.png”." },
        { "fff", 1, 4, "201", true, "1 of the 4 photos did not fit.", // the fourth file is left over
            "No free slot was left on the page for “drop3.png”." },
        { "ftfp", 2, 3, "1-0-", true, "1 of the 3 photos did not fit.", // text items take nothing and stop nothing
            "No free slot was left on the page for “drop2.png”." },
        { "pp", 0, 2, "--", false, "The 2 photos did not fit.", // nothing free: nothing placed
            "No free slot was left on the page for “drop0.png” and “drop1.png”." },
        { "t", 0, 1, "-", false, "The photo did not fit.", "No free slot was left on the page for “drop0.png”." },
        { "ffffff", 0, 10, "012345", true, "4 of the 10 photos did not fit.",
            "No free slot was left on the page for “drop6.png”, “drop7.png”, “drop8.png” and “drop9.png”." },
    };
    for (const Case& c : cases) {
        canvas->reloadData();
        container->calls.clear();
        // Builds the page from the code string; a photo item is a slot given the 8 × 8 old picture
        // and its path.
        for (char kind : c.page) {
            if (kind == 'f')
                addSlot({ 0, 0, 100, 50 });
            else if (kind == 't')
                addText();
            else {
                addSlot({ 0, 0, 100, 50 }).imageView()->setImage(Image::fromFile(old).value());
                item(canvas->nodes().size() - 1).imageView()->setImagepath(old);
            }
        }
        size_t alerts = dialogs->alertsShown().size();
        // The first c.files files in order, so the left-over names run from the end of the list.
        std::vector<std::string> dropped(files.begin(), files.begin() + std::ptrdiff_t(c.files));
        EXPECT_EQ(canvas->dragImages({ dropped, &item(c.target) }), c.placed) << c.page;
        keepPreviews();
        // Runs queued main-thread work before the checks.
        MainThread::pump();
        for (size_t i = 0; i < c.page.size(); ++i) {
            // Decodes the expected string: '-' keeps the item's old path, which is "" for a free
            // slot, and a digit names the file placed there.
            std::string expected = c.expected[i] == '-' ? (c.page[i] == 'p' ? old : "") : files[size_t(c.expected[i] - '0')];
            EXPECT_EQ(item(i).imageView()->getImagepath(), expected) << c.page << " item " << i;
        }
        EXPECT_EQ(container->calls, (std::vector<std::string> { "hideShapeView" }));
        expectAligned();
        const auto& shown = dialogs->alertsShown();
        // An alert is added only when a file was left over.
        ASSERT_EQ(shown.size(), alerts + (*c.said ? 1 : 0)) << c.page;
        if (*c.said) {
            EXPECT_EQ(shown.back().messageText, c.said) << c.page;
            EXPECT_EQ(shown.back().informativeText, c.why) << c.page;
        }
    }

    // A file that is no picture and files left over make one alert.
    canvas->reloadData();
    addSlot();
    std::string empty = pictures.file("empty.jpg");
    // A zero-byte file, which cannot be opened as a picture.
    std::ofstream(empty) << "";
    size_t alerts = dialogs->alertsShown().size();
    canvas->dragImages({ { empty, files[0], files[1], files[2] }, &item(0) });
    keepPreviews();
    MainThread::pump();
    Dialogs::setShared(nullptr);
    ASSERT_EQ(dialogs->alertsShown().size(), alerts + 1);
    // The unreadable file is named in the same alert, and the 2 left-over files are counted out of
    // all 4 dropped.
    EXPECT_EQ(dialogs->alertsShown().back().messageText, "“empty.jpg” could not be opened. 2 of the 4 photos did not fit.");
    EXPECT_EQ(item(0).imageView()->getImagepath(), files[0]);
}

// A folder scan that stops at the folder's limit says how many photos it
// left out; one that takes every photo says nothing.
TEST_F(Items, AFolderPastItsLimitSaysHowManyPhotosWereLeftOut)
{
    setLayout(kFreeStyle);
    TemporaryFolder photos { "montrelle-folder" };
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(ImageFile::writePNG(solidImage(8, 6, Color::rgb(1, 0, 0)).bitmap(), photos.file("p" + std::to_string(i) + ".png")));
    auto folder = std::make_shared<AssetCollection>(photos.path());
    // A limit of 5 photos against 7 files.
    folder->setNTotal(5);
    canvas->setAssetCollection(folder);
    auto scanned = [&](size_t items) {
        folder->startRefresh();
        // Allows up to 20 seconds for the scan to end with the expected item count.
        bool done = MainThread::pumpUntil([&] { return !folder->isRefreshing() && canvas->nodes().size() == items; }, std::chrono::seconds(20));
        // The scan's end reaches the page after its last photo.
        MainThread::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
        return done;
    };
    ASSERT_TRUE(scanned(5));
    EXPECT_EQ(controller.statuses,
        std::vector<std::string> { "2 of the folder's 7 photos were left out: a page shows at most 5 photos of a folder." });

    controller.statuses.clear();
    folder->setNTotal(1000);
    ASSERT_TRUE(scanned(7));
    EXPECT_TRUE(controller.statuses.empty());
    // The folder's assets join the set the destructor waits on, so their preview loads end before
    // the files are deleted.
    for (const auto& asset : folder->assets())
        loading.insert(asset);
    // The page lets go of the folder before the local photos folder is destroyed at the end of the
    // test.
    canvas->setAssetCollection(nullptr);
}

TEST_F(Items, DropSkipsUnreadableFilesAndUnknownTargetsPlaceNothing)
{
    setLayout(kGrid);
    std::string good = picture(40, 30);
    std::string empty = pictures.file("empty.jpg");
    {
        std::ofstream(empty) << "";
    }
    addSlot();
    addSlot();
    // The empty file and the missing gone.png are skipped; good, third in the list, still lands on
    // the target.
    EXPECT_TRUE(canvas->dragImages({ { empty, pictures.file("gone.png"), good }, &item(1) }));
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(item(1).imageView()->getImagepath(), good);
    EXPECT_EQ(item(0).imageView()->getImagepath(), "");
    EXPECT_TRUE(finite(item(1).imageView()->frame()));
    // One change is reported, with the value 0.
    EXPECT_EQ(controller.changes, (std::vector<int> { 0 }));

    // A target gone before the files are read takes nothing, and nothing
    // else does in its place.
    container->calls.clear();
    EXPECT_TRUE(canvas->dragImages({ { good }, &item(0) }));
    // Item 0 is removed before the read ends; the old item 1 becomes item 0 and keeps good.
    canvas->removeNodeForAssetAtIndex(0);
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(item(0).imageView()->getImagepath(), good) << "the other item keeps what it had";
    EXPECT_EQ(controller.changes, (std::vector<int> { 0 }));

    // A view never added to the page, so the drop has an unknown target.
    SlideCarrierView stranger({ 0, 0, 10, 10 });
    container->calls.clear();
    EXPECT_FALSE(canvas->dragImages({ { good }, &stranger }));
    EXPECT_EQ(container->calls, (std::vector<std::string> { "hideShapeView" }));
    // Index 7 has no node.
    EXPECT_FALSE(canvas->dragImage(7, good));
}

TEST_F(Items, DroppedPictureFitsByTheLayout)
{
    struct Case {
        int layout;
        Rect item;
        Rect photo;
        Rect itemAfter;
    };
    // Traced for the 400 × 300 picture: into 200 × 100 it is scaled to the width, 200 × 150, and
    // centred at (100 - 150) / 2 = -25. Into 100 × 200 it is scaled to the height, about 266 ×
    // 200, at (100 - 266) / 2 = -83. The free layouts resize the item to 252 × 189 and keep its
    // origin and tilt.
    const Case cases[] = {
        { kGrid, { 3, 4, 200, 100 }, { 0, -25, 200, 150 }, { 3, 4, 200, 100 } },
        { kClassic, { 3, 4, 100, 200 }, { -83, 0, 266, 200 }, { 3, 4, 100, 200 } },
        { kFreeStyle, { 300, 400, 100, 200 }, { 0, 0, 252, 189 }, { 300, 400, 252, 189 } },
        { kHeart, { 300, 400, 100, 200 }, { 0, 0, 252, 189 }, { 300, 400, 252, 189 } },
    };
    std::string path = picture(400, 300);
    canvas->setFrame({ 0, 0, 1000, 800 });
    canvas->setNTotalView(10);
    for (const Case& c : cases) {
        canvas->reloadData();
        canvas->setNTotalView(10);
        setLayout(c.layout);
        SlideCarrierView& slot = addSlot(c.item);
        slot.setFrameRotation(12);
        ASSERT_TRUE(canvas->dragImage(0, path));
        keepPreviews();
        EXPECT_EQ(slot.imageView()->frame(), c.photo) << c.layout;
        EXPECT_EQ(slot.frame(), c.itemAfter) << c.layout;
        EXPECT_EQ(slot.frameRotation(), 12);
        EXPECT_TRUE(slot.getbackgroundLayer()->isHidden());
    }

    // Grown from its origin at the page's corner, a tilted item would reach
    // past the edge: it is moved back onto the page, its size kept.
    canvas->reloadData();
    canvas->setNTotalView(10);
    setLayout(kFreeStyle);
    SlideCarrierView& corner = addSlot({ 3, 4, 100, 200 });
    corner.setFrameRotation(12);
    ASSERT_TRUE(canvas->dragImage(0, path));
    EXPECT_EQ(corner.frame().size, (Size { 252, 189 }));
    // The tilted item's bounding box in page coordinates; the 0.01 margin allows for rounding.
    Rect box = corner.transformToSuperview().apply(corner.bounds());
    EXPECT_GE(box.minX(), -0.01);
    EXPECT_GE(box.minY(), -0.01);
    EXPECT_LT(box.minX(), 1) << "moved no further than it takes";
}

TEST_F(Items, SelectingByViewDeselectsTheOthersAndClearsTheirDoubleClick)
{
    addItem({ 0, 0, 10, 10 }).setDoubleClick(true);
    addItem({ 0, 0, 10, 10 }).setSelected(true);
    addItem({ 0, 0, 10, 10 }).setDoubleClick(true);
    canvas->setViewSelected(&item(2));
    EXPECT_FALSE(item(0).isDoubleClick());
    EXPECT_FALSE(item(1).getSelected());
    EXPECT_TRUE(item(2).getSelected());
    // Unlike selectAllShapes, selecting by view leaves the item's layer hidden and shows its frame
    // layer instead.
    EXPECT_TRUE(item(2).getLayer()->isHidden());
    EXPECT_FALSE(item(2).getFrameLayer()->isHidden());
    EXPECT_TRUE(canvas->bSelected());
    // The container hides both its shape view and its text view, in that order.
    EXPECT_EQ(container->calls, (std::vector<std::string> { "hideShapeView", "hideTextView" }));
}

// ---- Any sequence ----

TEST_F(Items, AnySequenceOfOperationsKeepsThePageConsistent)
{
    canvas->setLayoutPass(nullptr);
    canvas->setFrame({ 0, 0, 800, 600 });
    std::vector<std::string> files { picture(40, 30, "a"), picture(30, 40, "b"), pictures.file("missing.png") };
    canvas->setImages(files);
    // A fixed seed makes the 1000 steps repeat exactly, so the step number in a failure reproduces
    // it.
    std::mt19937 rng(20261210);
    // max(n, 1) keeps the modulus off zero on an empty page, so pick(0) returns 0.
    auto pick = [&](size_t n) { return size_t(rng() % std::max<size_t>(n, 1)); };
    // Whether the cell lists hold one cell per photo item: a layout pass of
    // "Classic" or "Focus" makes them so, a slot insertion there keeps them
    // so, and a removal or another layout leaves them to the next pass.
    bool cellsPaired = false;
    int layout = 0;
    auto layOut = [&] {
        canvas->layoutSubviews();
        // A page without photo items is not divided.
        bool photoItems = std::any_of(canvas->nodes().begin(), canvas->nodes().end(),
            [](const auto& node) { return !node->rootView()->isText(); });
        cellsPaired = (layout == kClassic || layout == kFocus) && photoItems;
    };
    for (int step = 0; step < 1000; ++step) {
        // Every 50 steps the layout switches to one of the values 0 to 5, and the cells stop
        // counting as paired.
        if (step % 50 == 0) {
            layout = int(pick(6));
            setLayout(layout);
            cellsPaired = false;
        }
        size_t count = canvas->nodes().size();
        // Nine branches: cases 0 and 1 give slot insertion double weight, and the default branch
        // empties the page one time in twenty.
        switch (pick(9)) {
        case 0:
        case 1:
            // With no cell to cut the new slot is left to the next pass.
            if (canvas->rectArray().empty())
                cellsPaired = false;
            // Indexes up to 9 may pass the node count, and the slot is added on top anyway; the
            // count is raised by hand because the insertion leaves it unchanged.
            canvas->insertEmptyNodeToAssetAtIndex(pick(10));
            canvas->setNTotalView(canvas->nTotalView() + 1);
            break;
        case 2:
            canvas->addTextAssetCollectionViewNode();
            break;
        case 3:
            if (count) {
                size_t i = pick(count);
                // The page removes only the node, so the test removes the decoration layer and its
                // list entry itself to keep expectAligned true.
                canvas->removeNodeForAssetAtIndex(i);
                const auto& shadow = canvas->nodesShadow()[i]->rootView()->getShadowLayer();
                shadow->removeFromSuperlayer();
                canvas->nodesShadow().erase(canvas->nodesShadow().begin() + std::ptrdiff_t(i));
                cellsPaired = false;
                layOut();
            }
            break;
        case 4:
            canvas->removeEmptyShape();
            cellsPaired = false;
            layOut();
            break;
        case 5:
            canvas->addAssetCollectionViewNode();
            break;
        case 6:
            if (count) {
                // Two picks among three files, one of which does not exist, dropped onto a random
                // item.
                canvas->dragImages({ { files[pick(3)], files[pick(3)] }, canvas->nodes()[pick(count)]->rootView().get() });
                keepPreviews();
            }
            break;
        case 7:
            layOut();
            break;
        default:
            if (pick(20) == 0) {
                canvas->reloadData();
                canvas->randomfillset().clear();
                cellsPaired = false;
            }
            break;
        }
        // After every step: the lists line up, item and photo frames are finite, path and big-rect
        // lists pair up, there is one cell per photo item while paired, and every division rect is
        // among the cells.
        expectAligned();
        int photos = 0;
        for (const auto& node : canvas->nodes()) {
            SlideCarrierView& view = *node->rootView();
            ASSERT_TRUE(finite(view.frame())) << step;
            ASSERT_TRUE(finite(view.imageView()->frame())) << step;
            photos += view.isText() ? 0 : 1;
        }
        ASSERT_EQ(canvas->cgpath().size(), canvas->cgbigrect().size()) << step;
        if (cellsPaired && photos > 0) {
            ASSERT_EQ(canvas->rectArray().size(), size_t(photos)) << step;
            ASSERT_EQ(canvas->divRects(), canvas->rectArray()) << step;
        }
        for (const auto& cell : canvas->divRects())
            ASSERT_NE(std::find(canvas->rectArray().begin(), canvas->rectArray().end(), cell), canvas->rectArray().end()) << step;
        // Stops at the first step with a failed check, so the report names that step alone.
        if (::testing::Test::HasFailure())
            return;
    }
}
