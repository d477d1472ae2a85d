/*
 * Exercises the canvas commands that act on selected items: sizing, turning and fading the item or
 * its photo, restacking, deleting, and the bookkeeping of the random fill set. The fixture builds
 * a photo, a text item and an empty slot, each with distinct values, so a check can tell which
 * values moved with which content. select sets each item's selected flag and its outline layer
 * together. order names the stack by content, and expectAligned checks that the arranged views,
 * the nodes and the decoration list still pair by index after each command. reset rebuilds the
 * page and clears undo, so the cases in a loop do not leak state into each other.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/CanvasFixture.h"

namespace montrelle {
namespace {

using test::CanvasFixture;

// Three items side by side, back to front: a photo, a text item and an
// empty slot, each with its own frame, turn, photo place and opacity.
class ItemCommandTest : public CanvasFixture {
protected:
    ItemCommandTest() { build(); }

    // The photo is turned 12.7° with its photo view cropped to 120 × 90 at (5, 6) and turned 7.5°,
    // and the item is at half opacity. The text item is turned −30.25° with its photo view hidden.
    // The slot is plain. These distinct values let the checks trace each property.
    void build()
    {
        SlideCarrierView& photo = addItem({ 10, 10, 100, 80 }, 12.7);
        photo.imageView()->setImagepath("/photos/a.png");
        photo.imageView()->setFrame({ 5, 6, 120, 90 });
        photo.imageView()->setNewFrameCenterRotation(7.5);
        photo.setAlphaValue(0.5);
        SlideCarrierView& text = addItem({ 150, 10, 90, 40 }, -30.25, true, false);
        TextAttributes attributes = text.textAttributes();
        attributes.textstring = "Hello";
        text.setTextAttributes(attributes);
        text.imageView()->setHidden(true);
        text.getTextLayer()->setHidden(false);
        addItem({ 260, 10, 80, 60 }, 0, false, false);
        // The base size that the item size command multiplies. For example, a factor of 2 gives
        // 100 × 80 whatever the current frame.
        for (auto& node : canvas->nodes())
            node->rootView()->setSelectedsize({ 50, 40 });
    }

    // The same three items afresh.
    void reset()
    {
        canvas->reloadData();
        // Clears actions that still point at the items reloadData just removed.
        window.undoManager()->removeAllActions();
        build();
    }

    // at() throws on a bad index, so a wrong index fails the test instead of reading past the
    // list.
    SlideCarrierView& item(size_t i) { return *canvas->nodes().at(i)->rootView(); }
    // The outline layer is set along with the flag, because the stacking test checks that the
    // outline follows the selection to the item's new index.
    void select(std::vector<size_t> indexes)
    {
        for (size_t i = 0; i < canvas->nodes().size(); ++i)
            item(i).setSelected(false);
        for (size_t i = 0; i < canvas->nodes().size(); ++i)
            item(i).getLayer()->setHidden(true);
        for (size_t i : indexes) {
            item(i).setSelected(true);
            item(i).getLayer()->setHidden(false);
        }
    }
    // A text item is named by its string, a photo by its path, and anything else by "empty".
    std::vector<std::string> order()
    {
        std::vector<std::string> names;
        for (auto& node : canvas->nodes()) {
            SlideCarrierView& v = *node->rootView();
            names.push_back(v.isText() ? v.textAttributes().textstring : (v.imageView()->hasImage() ? v.imageView()->getImagepath() : "empty"));
        }
        return names;
    }
    // The three lists the decoration pass pairs by index.
    void expectAligned()
    {
        // The arranged views must be the nodes' root views in the same order, and the decoration
        // list must have the same length.
        auto views = canvas->animatorsForArrangedSubviews();
        ASSERT_EQ(views.size(), canvas->nodes().size());
        ASSERT_EQ(canvas->nodesShadow().size(), canvas->nodes().size());
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(views[i], canvas->nodes()[i]->rootView().get()) << i;
    }
};

TEST_F(ItemCommandTest, EachCommandChangesEverySelectedItemAndNoOther)
{
    struct Case {
        const char* command;
        std::vector<size_t> selected;
    };
    const Case cases[] = {
        { "none", {} }, { "one", { 0 } }, { "two", { 0, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        reset();
        select(c.selected);
        std::vector<Rect> frames, photoFrames;
        std::vector<double> turns, photoTurns, alphas, photoAlphas;
        for (size_t i = 0; i < 3; ++i) {
            frames.push_back(item(i).frame());
            photoFrames.push_back(item(i).imageView()->frame());
            turns.push_back(item(i).frameRotation());
            photoTurns.push_back(item(i).imageView()->frameRotation());
            alphas.push_back(item(i).alphaValue());
            photoAlphas.push_back(item(i).imageView()->alphaValue());
        }
        // All six commands run in every case. Unselected items must keep every one of the six
        // values exactly.
        canvas->chageShapeSize(2);
        canvas->chageImageSize(0.5);
        canvas->chageShapeRotation(45.5);
        canvas->chageImageRotation(-20);
        canvas->chageShapeAlpha(0.25);
        canvas->chageImageAlpha(0.75);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Checks whether this index is among the selected ones.
            bool on = std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end();
            if (!on) {
                EXPECT_EQ(item(i).frame(), frames[i]);
                EXPECT_EQ(item(i).imageView()->frame(), photoFrames[i]);
                EXPECT_EQ(item(i).frameRotation(), turns[i]);
                EXPECT_EQ(item(i).imageView()->frameRotation(), photoTurns[i]);
                EXPECT_EQ(item(i).alphaValue(), alphas[i]);
                EXPECT_EQ(item(i).imageView()->alphaValue(), photoAlphas[i]);
                continue;
            }
            // The item: base size 50 × 40 doubled; turned to 45.5 about its
            // centre; opacity 0.25.
            EXPECT_EQ(item(i).frame().size, (Size { 100, 80 }));
            EXPECT_DOUBLE_EQ(item(i).frameRotation(), 45.5);
            EXPECT_DOUBLE_EQ(item(i).alphaValue(), 0.25);
            // The photo: half its own size, origin kept; at -20; 0.75.
            EXPECT_DOUBLE_EQ(item(i).imageView()->frame().width(), photoFrames[i].width() / 2);
            EXPECT_DOUBLE_EQ(item(i).imageView()->frame().height(), photoFrames[i].height() / 2);
            EXPECT_DOUBLE_EQ(item(i).imageView()->rotation(), -20);
            EXPECT_DOUBLE_EQ(item(i).imageView()->alphaValue(), 0.75);
        }
    }
}

TEST_F(ItemCommandTest, SizeCommandsAreAbsoluteForItemsAndRelativeForPhotos)
{
    // The photo item's outline is shown so the commands below act on it alone.
    select({ 0 });
    Point origin = item(0).frame().origin;
    // The second call gives 75 × 60 again, not 112.5 × 90, because the factor applies to the 50 ×
    // 40 base and not to the current frame.
    canvas->chageShapeSize(1.5);
    canvas->chageShapeSize(1.5);
    // 50 × 40 × 1.5 both times, origin kept.
    EXPECT_EQ(item(0).frame(), (Rect { origin, { 75, 60 } }));
    // The photo keeps its framing in the item, which went from 100 × 80
    // to 75 × 60: 120 × 90 × 0.75 = 90 × 67.5; then twice 2 and once 0.5.
    canvas->chageImageSize(2);
    canvas->chageImageSize(2);
    // 90 × 67.5 × 2 × 2 = 360 × 270, then × 0.5 = 180 × 135, so photo sizing compounds.
    EXPECT_EQ(item(0).imageView()->frame().size, (Size { 360, 270 }));
    canvas->chageImageSize(0.5);
    EXPECT_EQ(item(0).imageView()->frame().size, (Size { 180, 135 }));
}

TEST_F(ItemCommandTest, PhotoRotationIsUndoableAndAnUnchangedAngleRegistersNothing)
{
    select({ 0 });
    UndoManager& undo = *window.undoManager();
    undo.removeAllActions();
    // The photo is already at 7.5°, so nothing is registered. Only the change to 33.3° creates an
    // undo step, which the undo and redo below walk back and forth.
    canvas->chageImageRotation(7.5);
    EXPECT_FALSE(undo.canUndo());
    canvas->chageImageRotation(33.3);
    EXPECT_DOUBLE_EQ(item(0).imageView()->rotation(), 33.3);
    undo.undo();
    EXPECT_DOUBLE_EQ(item(0).imageView()->rotation(), 7.5);
    undo.redo();
    EXPECT_DOUBLE_EQ(item(0).imageView()->rotation(), 33.3);
}

TEST_F(ItemCommandTest, StackingKeepsTheListsAlignedAndTheSelectionOnTheContent)
{
    struct Case {
        const char* command;
        size_t selected;
        std::vector<std::string> order;
        size_t selectedAfter;
    };
    // Each case gives the index selected, the expected content order and the index the selection
    // must end on. moveUp and moveDown swap with a neighbour and do nothing at the top or bottom.
    // goBack and goFront move the item to index 0 or the last index and shift the others.
    const Case cases[] = {
        { "moveUp", 0, { "Hello", "/photos/a.png", "empty" }, 1 },
        { "moveUp", 1, { "/photos/a.png", "empty", "Hello" }, 2 },
        { "moveUp", 2, { "/photos/a.png", "Hello", "empty" }, 2 },
        { "moveDown", 1, { "Hello", "/photos/a.png", "empty" }, 0 },
        { "moveDown", 0, { "/photos/a.png", "Hello", "empty" }, 0 },
        { "goBack", 2, { "empty", "/photos/a.png", "Hello" }, 0 },
        { "goBack", 0, { "/photos/a.png", "Hello", "empty" }, 0 },
        { "goFront", 0, { "Hello", "empty", "/photos/a.png" }, 2 },
        { "goFront", 1, { "/photos/a.png", "empty", "Hello" }, 2 },
        { "goFront", 2, { "/photos/a.png", "Hello", "empty" }, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.selected));
        reset();
        select({ c.selected });
        SlideCarrierView& moved = item(c.selected);
        Rect frameBefore = moved.frame();
        double turnBefore = moved.frameRotation();
        std::string command = c.command;
        if (command == "moveUp")
            canvas->moveUp();
        else if (command == "moveDown")
            canvas->moveDown();
        else if (command == "goBack")
            canvas->goBack();
        else
            canvas->goFront();
        EXPECT_EQ(order(), c.order);
        expectAligned();
        // The selection follows the content, not the view that held it.
        EXPECT_EQ(canvas->firstSelectedIndex(), int(c.selectedAfter));
        SlideCarrierView& now = item(c.selectedAfter);
        EXPECT_FALSE(now.getLayer()->isHidden());
        // Exchanges keep each page place; restacking keeps the item's own.
        // Either way the angle keeps its fraction.
        bool exchanged = command == "moveUp" || command == "moveDown";
        if (!exchanged || c.selectedAfter == c.selected) {
            EXPECT_EQ(now.frame(), frameBefore);
            EXPECT_DOUBLE_EQ(now.frameRotation(), turnBefore);
        }
    }
}

TEST_F(ItemCommandTest, AnItemTurnedBy12Point7StaysAt12Point7WhereverItMoves)
{
    // The fixture is not rebuilt between commands, so each command starts from the state the last
    // one left after returning to index 0. From index 0, moveDown and goBack leave the order as it
    // is.
    for (const char* command : { "moveUp", "goFront", "moveDown", "goBack" }) {
        SCOPED_TRACE(command);
        select({ 0 });
        std::string c = command;
        if (c == "moveUp")
            canvas->moveUp();
        else if (c == "moveDown")
            canvas->moveDown();
        else if (c == "goBack")
            canvas->goBack();
        else
            canvas->goFront();
        int at = canvas->firstSelectedIndex();
        ASSERT_GE(at, 0);
        EXPECT_EQ(item(size_t(at)).imageView()->getImagepath(), "/photos/a.png");
        EXPECT_DOUBLE_EQ(item(size_t(at)).frameRotation(), 12.7);
        expectAligned();
        // Back to the first place for the next command.
        while (canvas->firstSelectedIndex() > 0)
            canvas->moveDown();
    }
}

TEST_F(ItemCommandTest, SentToTheBackAPhotoKeepsItsCropUndoAngleBaseSizeAndOpacity)
{
    select({ 0 });
    // Moves the photo from index 0 to index 2, and it must bring its crop, turns, base size and
    // opacity with it.
    canvas->goFront();
    SlideCarrierView& front = item(2);
    EXPECT_EQ(front.imageView()->getImagepath(), "/photos/a.png");
    EXPECT_EQ(front.imageView()->frame().size, (Size { 120, 90 }));
    EXPECT_DOUBLE_EQ(front.imageView()->rotation(), 7.5);
    EXPECT_DOUBLE_EQ(front.imageView()->frameRotation(), 7.5);
    EXPECT_EQ(front.selectedsize(), (Size { 50, 40 }));
    EXPECT_DOUBLE_EQ(front.alphaValue(), 0.5);
    canvas->goBack();
    SlideCarrierView& back = item(0);
    EXPECT_EQ(back.imageView()->frame().size, (Size { 120, 90 }));
    EXPECT_DOUBLE_EQ(back.imageView()->rotation(), 7.5);
    // The turn is still undoable where it now stands.
    window.undoManager()->undo();
    EXPECT_DOUBLE_EQ(back.imageView()->rotation(), 0);
}

TEST_F(ItemCommandTest, MovingTextUpOverAPhotoHandsEachViewTheOtherContent)
{
    select({ 1 });
    SlideCarrierView& textView = item(1);
    SlideCarrierView& emptyView = item(2);
    Rect textFrame = textView.frame();
    // The text moves from index 1 to 2 by trading content with its neighbour. The two references
    // keep pointing at the same views, which now show each other's content.
    canvas->moveUp();
    // The neighbour's view now shows the text, the text's view the slot.
    EXPECT_TRUE(emptyView.isText());
    EXPECT_EQ(emptyView.textAttributes().textstring, "Hello");
    EXPECT_FALSE(emptyView.getTextLayer()->isHidden());
    EXPECT_TRUE(emptyView.imageView()->isHidden());
    EXPECT_TRUE(emptyView.getSelected());
    EXPECT_FALSE(textView.isText());
    EXPECT_FALSE(textView.imageView()->isHidden());
    EXPECT_TRUE(textView.getTextLayer()->isHidden());
    EXPECT_FALSE(textView.getSelected());
    // The view that took the text also takes the text's former frame and turn.
    EXPECT_EQ(emptyView.frame(), textFrame);
    EXPECT_DOUBLE_EQ(emptyView.frameRotation(), -30.25);
}

TEST_F(ItemCommandTest, NothingSelectedOnlyRedecorates)
{
    select({});
    auto before = order();
    std::vector<Rect> frames;
    for (const auto& node : canvas->nodes())
        frames.push_back(node->rootView()->frame());
    double width = 2;
    // Each command is called through a member-function pointer. With no selection, each must leave
    // the order and frames as they were.
    for (auto command : { &AssetCollectionView::moveUp, &AssetCollectionView::moveDown, &AssetCollectionView::goBack,
             &AssetCollectionView::goFront, &AssetCollectionView::deleteShape }) {
        // A border width the decoration pass has not laid yet: the command
        // lays it, and changes nothing else.
        width += 3;
        // The widths are 5, 8, 11, 14 and 17, so each check sees a width no earlier pass laid. For
        // example, moveUp must give 100 + 2 × 5 = 110.
        canvas->appearance().nbordwidth = float(width);
        (canvas.get()->*command)();
        EXPECT_EQ(order(), before);
        for (size_t i = 0; i < canvas->nodes().size(); ++i)
            EXPECT_EQ(canvas->nodes()[i]->rootView()->frame(), frames[i]) << i;
        // The photo item 0 is 100 points wide: its decoration is the border
        // band wider on each side. Delete leaves the pass to its caller.
        if (command != &AssetCollectionView::deleteShape) {
            EXPECT_DOUBLE_EQ(decorationOf(0).bounds().width(), 100 + 2 * width);
        }
    }
    expectAligned();
}

TEST_F(ItemCommandTest, RemovingAnItemFreesItsOwnCellOfTheFill)
{
    struct Case {
        std::set<int> cells;
        size_t removed;
        std::set<int> expected;
    };
    // Each case gives the fill set before removal, the index removed and the fill set expected
    // after. In { 0, 2 } with 0 removed, 0 goes and 2 becomes 1. In { 1 } with 2 removed, the set
    // is unchanged because no cell lies after the removed one.
    const Case cases[] = {
        // The removed item's cell goes; the cells after it move down.
        { { 0, 1, 2 }, 1, { 0, 1 } },
        { { 0, 2 }, 0, { 1 } },
        { { 0, 2 }, 1, { 0, 1 } },
        { { 1 }, 2, { 1 } },
    };
    for (const auto& c : cases) {
        reset();
        canvas->setRandomfillset(c.cells);
        canvas->removeNodeAndTwinAtIndex(c.removed);
        EXPECT_EQ(canvas->randomfillset(), c.expected);
        expectAligned();
    }
}

TEST_F(ItemCommandTest, DeleteTakesTheFirstSelectedItemOnly)
{
    // The page is set to a free layout with a total of three views for this test.
    setLayout(kFreeStyle);
    canvas->setNTotalView(3);
    select({ 1, 2 });
    // Only item 1, the text, is removed, although item 2 is also selected. The total view count
    // then drops from 3 to 2.
    canvas->deleteShape();
    EXPECT_EQ(order(), (std::vector<std::string> { "/photos/a.png", "empty" }));
    EXPECT_EQ(canvas->nTotalView(), 2);
    expectAligned();
}

}
}
