#include <cmath>

#include "EditingFixture.h"
#include "editing/ItemGeometry.h"
#include "layout/PhotoFit.h"

namespace montrelle::test {
namespace {

class SwapTest : public EditingFixture {
protected:
    SlideCarrierView& photoItem(const Rect& frame, Size photoView, const std::string& path, Size picture)
    {
        SlideCarrierView& item = addItem(frame, 0, picture);
        item.imageView()->setFrame({ 0, 0, photoView.width, photoView.height });
        item.imageView()->setImagepath(path);
        return item;
    }
};

TEST_F(SwapTest, DraggingOnAGridPageSwapsThePhotosRefittedToTheOtherCell)
{
    setLayout(layoutvalue::kGrid);
    SlideCarrierView& source = photoItem({ 10, 10, 100, 50 }, { 80, 80 }, "/photos/s.jpg", { 20, 20 });
    SlideCarrierView& target = photoItem({ 150, 10, 200, 100 }, { 100, 100 }, "/photos/d.jpg", { 30, 30 });
    source.imageView()->setFrameCenterRotation(20);
    Size sourcePhoto = source.imageView()->frame().size;
    Image sourceImage = source.imageView()->image();
    Image targetImage = target.imageView()->image();

    Point from = at(source, { 50, 25 });
    Point to = at(target, { 100, 50 });
    press(from);
    EXPECT_EQ(container->nFromView(), 0);
    dragTo(to);
    EXPECT_EQ(container->nToView(), 1);
    EXPECT_FALSE(target.getdragframeLayer()->isHidden());
    EXPECT_EQ(window.currentCursor(), Cursor::dragCopy());
    release(to);

    EXPECT_EQ(source.imageView()->getImagepath(), "/photos/d.jpg");
    EXPECT_EQ(target.imageView()->getImagepath(), "/photos/s.jpg");
    EXPECT_EQ(source.imageView()->image().size(), targetImage.size());
    EXPECT_EQ(target.imageView()->image().size(), sourceImage.size());
    expectRect(source.imageView()->frame(), photofit::fitPhotoToCell({ 100, 100 }, { 100, 50 }));
    expectRect(target.imageView()->frame(), photofit::fitPhotoToCell(sourcePhoto, { 200, 100 }));
    EXPECT_DOUBLE_EQ(source.imageView()->frameRotation(), 0);
    // The target, showing the dragged photo, is the one selected.
    EXPECT_TRUE(target.getSelected());
    EXPECT_FALSE(source.getSelected());
    // The copy cursor is taken back, and only it.
    EXPECT_NE(window.currentCursor(), Cursor::dragCopy());
    EXPECT_EQ(container->nFromView(), -1);
    EXPECT_EQ(container->nToView(), -1);
}

TEST_F(SwapTest, SwapOntoAnEmptySlotLeavesThePlaceholderBehind)
{
    setLayout(layoutvalue::kGrid);
    SlideCarrierView& source = photoItem({ 10, 10, 100, 100 }, { 100, 100 }, "/photos/s.jpg", { 20, 20 });
    SlideCarrierView& slot = addItem({ 150, 10, 100, 100 }, 0, { 0, 0 });
    Point from = at(source, { 50, 50 });
    Point to = at(slot, { 50, 50 });
    press(from);
    dragTo(to);
    release(to);
    EXPECT_EQ(slot.imageView()->getImagepath(), "/photos/s.jpg");
    EXPECT_FALSE(slot.imageView()->image().isNull());
    EXPECT_TRUE(slot.getbackgroundLayer()->isHidden());
    EXPECT_EQ(source.imageView()->getImagepath(), "");
    EXPECT_TRUE(source.imageView()->image().isNull());
    EXPECT_FALSE(source.getbackgroundLayer()->isHidden());
    // Nothing to scale by: the photo view fills its cell, no NaN.
    EXPECT_TRUE(source.imageView()->frame().isFinite());
}

TEST_F(SwapTest, FreeStyleSwapsOnlyWithCommandAndKeepsTheAssets)
{
    SlideCarrierView& a = photoItem({ 10, 10, 100, 100 }, { 100, 100 }, "/a.jpg", { 20, 20 });
    SlideCarrierView& b = photoItem({ 150, 10, 100, 100 }, { 100, 100 }, "/b.jpg", { 20, 20 });
    Point from = at(a, { 50, 50 });
    Point to = at(b, { 50, 50 });

    // Without Command the drag moves the item and nothing is swapped.
    press(from);
    dragTo(from.translated(1, 0));
    release(from.translated(1, 0));
    EXPECT_EQ(a.imageView()->getImagepath(), "/a.jpg");

    container->hideShapeView();
    from = at(a, { 50, 50 });
    press(from, Event::CommandKey);
    dragTo(to, Event::CommandKey);
    release(to, Event::CommandKey);
    EXPECT_EQ(a.imageView()->getImagepath(), "/b.jpg");
    EXPECT_EQ(b.imageView()->getImagepath(), "/a.jpg");
    EXPECT_NE(canvas->nodes()[0]->asset(), nullptr);
}

// Escape while a swap is being dragged gives it up: the release swaps
// nothing, the target's mark and the copy cursor go at once, on a cell page
// and on a free one with Command held.
TEST_F(SwapTest, EscapeDuringASwapDragCancelsTheSwap)
{
    for (int layout : { layoutvalue::kGrid, layoutvalue::kFreeStyle }) {
        SCOPED_TRACE(layout);
        setLayout(layout);
        while (!canvas->nodes().empty())
            canvas->removeNodeAndTwinAtIndex(canvas->nodes().size() - 1);
        container->hideShapeView();
        uint32_t flags = layout == layoutvalue::kGrid ? 0 : Event::CommandKey;
        SlideCarrierView& a = photoItem({ 10, 10, 100, 100 }, { 100, 100 }, "/a.jpg", { 20, 20 });
        SlideCarrierView& b = photoItem({ 150, 10, 100, 100 }, { 100, 100 }, "/b.jpg", { 20, 20 });
        Point from = at(a, { 50, 50 });
        Point to = at(b, { 50, 50 });
        press(from, flags);
        dragTo(to, flags);
        ASSERT_FALSE(b.getdragframeLayer()->isHidden());
        window.sendEvent(Event::key(Event::Type::KeyDown, Event::EscapeKeyCode, "\x1b", flags));
        EXPECT_TRUE(b.getdragframeLayer()->isHidden());
        EXPECT_NE(window.currentCursor(), Cursor::dragCopy());
        dragTo(to.translated(2, 0), flags);
        EXPECT_TRUE(b.getdragframeLayer()->isHidden());
        release(to.translated(2, 0), flags);
        EXPECT_EQ(a.imageView()->getImagepath(), "/a.jpg");
        EXPECT_EQ(b.imageView()->getImagepath(), "/b.jpg");
        EXPECT_FALSE(window.undoManager()->canUndo());
    }
}

TEST_F(SwapTest, PhotoInCellResizeOnAGridPage)
{
    setLayout(layoutvalue::kGrid);
    // A 3:2 photo in its cell.
    SlideCarrierView& item = photoItem({ 20, 20, 200, 100 }, { 150, 100 }, "/p.jpg", { 30, 20 });
    doubleClick(at(item, { 75, 50 }));
    ASSERT_FALSE(photoOverlay().isHidden());
    ASSERT_TRUE(shape().isHidden());
    Rect before = photoOverlay().frame();

    Point handle = at(photoOverlay(), { 144, 6 }); // bottom-right corner, type 2
    press(handle);
    ASSERT_EQ(photoOverlay().nMousePointInAreType(), 2);
    dragTo(handle.translated(6, 0));
    release(handle.translated(6, 0));

    expectRect(photoOverlay().frame(), { before.x() - 3, before.y() - 2, 156, 104 });
    expectRect(item.imageView()->frame(), { -3, -2, 156, 104 });
    expectRect(item.frame(), { 20, 20, 200, 100 });
    EXPECT_FALSE(item.getFrameLayer()->isHidden());
}

TEST_F(SwapTest, PhotoInCellMoveAndTurn)
{
    setLayout(layoutvalue::kGrid);
    SlideCarrierView& item = photoItem({ 20, 20, 200, 100 }, { 200, 100 }, "/p.jpg", { 40, 20 });
    doubleClick(at(item, { 60, 50 }));
    ASSERT_FALSE(photoOverlay().isHidden());

    Point inside = at(photoOverlay(), { 60, 50 });
    press(inside);
    dragTo(inside.translated(7, -3));
    release(inside.translated(7, -3));
    expectRect(item.imageView()->frame(), { 7, -3, 200, 100 });

    Point knob = at(photoOverlay(), { 120, 50 });
    press(knob);
    dragTo(knob.translated(0, 20));
    dragTo(knob.translated(0, 21));
    release(knob.translated(0, 21));
    EXPECT_NEAR(item.imageView()->frameCenterRotation(), 45, 1e-4);
    EXPECT_DOUBLE_EQ(item.frameCenterRotation(), 0);
}

// Off the cells the photo is sized by the handle's own axis: the bottom
// edge follows the vertical motion, where a cell page would read the
// horizontal one.
// A gesture acts through the marks it shows, and they go when it ends,
// however it ends: a Command swap drag whose key is let go before the
// release no longer swaps, moves no item by an overlay that is not over it
// (the item overlay stayed hidden under the Command press, and the item
// was laid onto its empty frame), and leaves no drop frame lit on the item
// it was over.
TEST_F(SwapTest, ASwapLetGoBeforeTheReleaseMovesNothingAndLeavesNoDropFrameLit)
{
    SlideCarrierView& a = photoItem({ 10, 10, 100, 100 }, { 100, 100 }, "/a.jpg", { 20, 20 });
    SlideCarrierView& b = photoItem({ 150, 10, 100, 100 }, { 100, 100 }, "/b.jpg", { 20, 20 });
    Point from = at(a, { 50, 50 });
    Point to = at(b, { 50, 50 });
    press(from, Event::CommandKey);
    dragTo(to, Event::CommandKey);
    ASSERT_FALSE(b.getdragframeLayer()->isHidden()) << "the drop frame shows while the swap is dragged";
    dragTo(to.translated(1, 0));
    release(to.translated(1, 0));
    EXPECT_EQ(b.imageView()->getImagepath(), "/b.jpg");
    expectRect(a.frame(), { 10, 10, 100, 100 });
    EXPECT_TRUE(b.getdragframeLayer()->isHidden()) << "no swap is under way any more";
}

// The frame that marks the item whose photo is being edited on Free Style
// goes with the photo overlay when a press off the item ends the editing.
TEST_F(SwapTest, PhotoEditingLeftByAPressOffTheItemLeavesNoMarkOnIt)
{
    SlideCarrierView& a = photoItem({ 10, 10, 100, 100 }, { 100, 100 }, "/a.jpg", { 20, 20 });
    SlideCarrierView& b = photoItem({ 150, 10, 100, 100 }, { 100, 100 }, "/b.jpg", { 20, 20 });
    doubleClick(at(a, { 50, 50 }));
    ASSERT_FALSE(photoOverlay().isHidden());
    Point photo = at(photoOverlay(), { 50, 50 });
    press(photo);
    dragTo(photo.translated(3, 0));
    release(photo.translated(3, 0));
    EXPECT_FALSE(a.getFrameLayer()->isHidden()) << "the item whose photo is edited shows its frame";
    click({ 580, 380 }); // off the page
    EXPECT_FALSE(a.getSelected());
    EXPECT_TRUE(photoOverlay().isHidden());
    for (SlideCarrierView* item : { &a, &b }) {
        EXPECT_TRUE(item->getFrameLayer()->isHidden());
        EXPECT_TRUE(item->getLayer()->isHidden());
        EXPECT_TRUE(item->getdragframeLayer()->isHidden());
    }
}

TEST_F(SwapTest, PhotoResizeOnFreeStyleFollowsTheEdgesOwnAxis)
{
    // A 2:1 photo filling its item.
    SlideCarrierView& item = photoItem({ 20, 20, 200, 100 }, { 200, 100 }, "/p.jpg", { 40, 20 });
    doubleClick(at(item, { 100, 50 }));
    ASSERT_FALSE(photoOverlay().isHidden());
    Rect before = photoOverlay().frame();

    Point handle = at(photoOverlay(), { 100, 6 }); // bottom edge, type 6
    press(handle);
    ASSERT_EQ(photoOverlay().nMousePointInAreType(), 6);
    dragTo(handle.translated(0, -4)); // 4 down: H + 4, W + 8
    release(handle.translated(0, -4));

    expectRect(photoOverlay().frame(), { before.x() - 4, before.y() - 2, 208, 104 });
    expectRect(item.imageView()->frame(), { -4, -2, 208, 104 });
    expectRect(item.frame(), { 20, 20, 200, 100 });
}

TEST_F(SwapTest, ASwapDroppedOnATextItemSwapsNothing)
{
    setLayout(layoutvalue::kGrid);
    SlideCarrierView& source = photoItem({ 10, 10, 100, 100 }, { 100, 100 }, "/photos/s.jpg", { 20, 20 });
    SlideCarrierView& text = addItem({ 150, 10, 120, 40 }, 0, {}, true);
    Point from = at(source, { 50, 50 });
    Point to = at(text, { 60, 20 });
    press(from);
    ASSERT_EQ(container->nFromView(), 0);
    dragTo(to);
    EXPECT_EQ(container->nToView(), -1);
    EXPECT_TRUE(text.getdragframeLayer()->isHidden());
    release(to);
    EXPECT_EQ(source.imageView()->getImagepath(), "/photos/s.jpg");
    EXPECT_EQ(container->nFromView(), -1);
}

TEST_F(SwapTest, TurnedPhotoDoesNotJumpWhenItsKnobIsGrabbedOnFreeStyle)
{
    SlideCarrierView& item = photoItem({ 20, 20, 200, 100 }, { 200, 100 }, "/p.jpg", { 40, 20 });
    item.imageView()->setFrameCenterRotation(30);
    click(at(item, { 100, 50 }));
    ASSERT_FALSE(shape().isHidden());
    // The item overlay's own double click asks for photo editing.
    clock += 0.1;
    Point centre = at(shape(), { 100, 50 });
    send(Event::Type::LeftMouseDown, centre);
    release(centre);
    ASSERT_FALSE(photoOverlay().isHidden());
    EXPECT_NEAR(photoOverlay().frameCenterRotation(), 30, 1e-9);

    Point knob = at(photoOverlay(), { 120, 50 });
    press(knob);
    ASSERT_TRUE(photoOverlay().isPointInRotationArc());
    dragTo(knob.translated(1, 0));
    release(knob.translated(1, 0));
    EXPECT_NEAR(item.imageView()->frameCenterRotation(), 30, 1e-3);
}

}
}
