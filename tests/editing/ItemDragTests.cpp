#include <cmath>

#include "EditingFixture.h"
#include "editing/ItemGeometry.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ViewRenderer.h"

namespace montrelle::test {
namespace {

class ItemDragTest : public EditingFixture {
protected:
    Point centreOnPage(const SlideCarrierView& item) const
    {
        return item.convertPointToView({ item.bounds().size.width / 2, item.bounds().size.height / 2 }, canvas.get());
    }
};

TEST_F(ItemDragTest, MoveFollowsThePointerExactlyOnAPageAtAFractionalOrigin)
{
    SlideCarrierView& item = addItem({ 100, 80, 160, 120 });
    Point start = at(item, { 50, 60 });
    press(start);
    ASSERT_FALSE(shape().isHidden());
    // The hand closes on the item while it is held.
    EXPECT_EQ(window.currentCursor(), Cursor::closedHand());
    dragTo(start.translated(10, -5)); // 10 right, 5 down
    release(start.translated(10, -5));
    EXPECT_EQ(window.currentCursor(), Cursor::openHand());

    expectRect(item.frame(), { 110, 75, 160, 120 });
    expectRect(shape().frame(), { 110 + kCanvasOrigin.x, 75 + kCanvasOrigin.y, 160, 120 });
    EXPECT_GE(editor.changes, 1);
    // Released, the page remembers its items' frames as they now are.
    ASSERT_EQ(canvas->scatterRects().size(), 1u);
    EXPECT_EQ(canvas->scatterRects()[0], stringFromRect(item.frame()));
}

TEST_F(ItemDragTest, OnAZoomedPageTheOverlayCoversTheItemAndMovesItByScreenPoints)
{
    // The page shown at half size: its bounds twice its frame.
    canvas->setBounds({ 0, 0, 800, 600 });
    SlideCarrierView& item = addItem({ 100, 80, 160, 120 });
    Point start = at(item, { 50, 60 });
    press(start);
    expectRect(shape().frame(), { kCanvasOrigin.x + 50, kCanvasOrigin.y + 40, 80, 60 });
    dragTo(start.translated(10, -5));
    release(start.translated(10, -5));
    expectRect(item.frame(), { 120, 70, 160, 120 });
    expectRect(shape().frame(), { kCanvasOrigin.x + 60, kCanvasOrigin.y + 35, 80, 60 });
}

TEST_F(ItemDragTest, RightEdgeResizeKeepsTheAspectAndMovesTheOriginByTheTurn)
{
    struct Case {
        double rotation;
        Point shift; // of the overlay's origin, for dW = 8, dH = 6
    };
    const Case cases[] = {
        { 0, { -4, -3 } },
        { 45, { -4, -3 } },
        { 90, { 4, -3 } },
        { 180, { 4, 3 } },
        { 270, { -4, 3 } },
        { -30, { -4, -3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        while (!canvas->nodes().empty()) {
            canvas->removeNodeForAssetAtIndex(0);
            canvas->nodesShadow().clear();
        }
        container->hideShapeView();
        SlideCarrierView& item = addItem({ 100, 80, 160, 120 }, c.rotation, { 40, 30 });
        click(at(item, { 80, 40 }));
        ASSERT_FALSE(shape().isHidden());
        Rect before = shape().frame();

        // The handle that shows on the screen's right, whichever it is on
        // the upright overlay.
        Point local;
        for (Point candidate : { Point { 154, 60 }, Point { 80, 6 }, Point { 6, 60 }, Point { 80, 114 } }) {
            moveTo(at(shape(), candidate));
            if (shape().nMousePointInAreType() == 5)
                local = candidate;
        }
        ASSERT_NE(local, (Point {}));
        Point handle = at(shape(), local);
        press(handle);
        ASSERT_TRUE(shape().isPointInBorderArc());
        dragTo(handle.translated(8, 0));
        release(handle.translated(8, 0));

        expectRect(shape().frame(), { before.x() + c.shift.x, before.y() + c.shift.y, 168, 126 });
        expectRect(item.frame(), shape().frame().translated(-kCanvasOrigin.x, -kCanvasOrigin.y));
        // The photo fills the resized item again.
        EXPECT_EQ(item.imageView()->frame().size, (Size { 168, 126 }));
        EXPECT_EQ(item.selectedsize(), (Size { 160, 120 }));
    }
}

TEST_F(ItemDragTest, ResizedItemsDecorationFollowsItsSizeNotTheShadowOffsets)
{
    canvas->appearance().isBorder = false;
    canvas->appearance().isShadow = true;
    canvas->appearance().xoffset = 6;
    canvas->appearance().yoffset = -6;
    SlideCarrierView& item = addItem({ 100, 80, 160, 120 }, 0, { 40, 30 });
    click(at(item, { 80, 40 }));
    Point handle = at(shape(), { 154, 60 });
    press(handle);
    dragTo(handle.translated(8, 0));
    release(handle.translated(8, 0));
    Layer& decoration = *canvas->nodesShadow()[0]->rootView()->getShadowLayer();
    EXPECT_EQ(decoration.bounds().size, (Size { 168, 126 }));
    Point centre = item.convertPointToView({ 84, 63 }, canvas.get());
    EXPECT_NEAR(decoration.position().x, centre.x, 1e-9);
    EXPECT_NEAR(decoration.position().y, centre.y, 1e-9);
}

TEST_F(ItemDragTest, AnOverlayThePressDidNotReachKeepsNoHandleFromAnEarlierPress)
{
    SlideCarrierView& item = addItem({ 100, 80, 200, 100 }, 0, { 40, 20 });
    Point centre = at(item, { 100, 50 });
    click(centre);
    // Left over from some earlier gesture on the hidden photo overlay.
    photoOverlay().setIsPointInBorderArc(true);
    photoOverlay().setNMousePointInAreType(5);
    // The item overlay's double click opens photo editing; the drag that
    // follows moves the photo rather than resizing it.
    clock += 0.1;
    send(Event::Type::LeftMouseDown, centre);
    ASSERT_FALSE(photoOverlay().isHidden());
    dragTo(centre.translated(5, 0));
    release(centre.translated(5, 0));
    expectRect(item.imageView()->frame(), { 5, 0, 200, 100 });
}

TEST_F(ItemDragTest, AResizeToFiveOrLessIsDropped)
{
    SlideCarrierView& item = addItem({ 100, 80, 40, 30 }, 0, { 4, 3 });
    click(at(item, { 20, 15 }));
    Point handle = at(shape(), { 34, 15 }); // right edge
    press(handle);
    ASSERT_TRUE(shape().isPointInBorderArc()) << "the press is not on the right edge's handle";
    dragTo(handle.translated(-34, 0));
    release(handle.translated(-34, 0));
    expectRect(item.frame(), { 100, 80, 40, 30 });

    // The same handle dragged less far does resize: the item kept its size
    // above for its limit, not for a press that missed the handle.
    press(handle);
    ASSERT_TRUE(shape().isPointInBorderArc());
    dragTo(handle.translated(-10, 0));
    release(handle.translated(-10, 0));
    EXPECT_LT(item.frame().width(), 40);
    EXPECT_GT(item.frame().width(), 5);
}

TEST_F(ItemDragTest, KnobTurnsTheItemAboutItsCentre)
{
    SlideCarrierView& item = addItem({ 100, 80, 200, 100 });
    click(at(item, { 50, 50 }));
    Point centre = centreOnPage(item);
    Point knob = at(shape(), { 120, 50 });
    press(knob);
    ASSERT_TRUE(shape().isPointInRotationArc());

    // The angle of an event is taken from where the pointer was before it:
    // the first event turns to the knob's own direction, 0.
    dragTo(knob.translated(0, 20));
    EXPECT_NEAR(item.frameCenterRotation(), 0, 1e-4);
    // The tracked point now stands 20 right and 20 up of the centre.
    dragTo(knob.translated(1, 20));
    EXPECT_NEAR(item.frameCenterRotation(), 45, 1e-4);
    EXPECT_NEAR(shape().frameCenterRotation(), 45, 1e-4);
    Point after = centreOnPage(item);
    EXPECT_NEAR(after.x, centre.x, 1e-9);
    EXPECT_NEAR(after.y, centre.y, 1e-9);
    release(knob.translated(1, 20));
}

TEST_F(ItemDragTest, KnobOnTheCentreKeepsTheTurnInsteadOfNaN)
{
    SlideCarrierView& item = addItem({ 100, 80, 200, 100 });
    click(at(item, { 50, 50 }));
    Point knob = at(shape(), { 120, 50 });
    press(knob);
    Point centre = at(shape(), { 100, 50 });
    dragTo(centre); // turns to the knob's direction and tracks the centre
    dragTo(centre.translated(0, 1)); // from the centre to itself: no direction
    release(centre);
    EXPECT_TRUE(std::isfinite(item.frameCenterRotation()));
    EXPECT_TRUE(item.frame().isFinite());
    EXPECT_TRUE(shape().frame().isFinite());
    EXPECT_NEAR(item.frameCenterRotation(), 0, 1e-4);
}

TEST_F(ItemDragTest, DragOffTheItemDeselectsAndDragsNothing)
{
    SlideCarrierView& item = addItem({ 100, 80, 160, 120 });
    click(at(item, { 50, 60 }));
    click({ 580, 380 }); // outside the page
    EXPECT_FALSE(item.getSelected());
    EXPECT_TRUE(shape().isHidden());
    press({ 420, 320 }); // bare page
    dragTo({ 430, 310 });
    release({ 430, 310 });
    expectRect(item.frame(), { 100, 80, 160, 120 });
}

TEST_F(ItemDragTest, TextDragOnACellLayoutEditsAsFreeStyleAndKeepsThePageLayout)
{
    setLayout(layoutvalue::kClassic);
    UserDefaults::standard().setInteger(layoutvalue::kClassic, "layout");
    addItem({ 10, 10, 100, 100 });
    SlideCarrierView& text = addItem({ 200, 100, 120, 40 }, 0, {}, true);
    click(at(text, { 60, 20 }));
    ASSERT_TRUE(text.getSelected());

    // A press on the selected text item drags it.
    Point start = at(text, { 60, 20 });
    press(start);
    EXPECT_TRUE(container->isClickTextDown());
    EXPECT_EQ(container->editingLayout(), layoutvalue::kFreeStyle);
    EXPECT_EQ(canvas->layoutValue(), layoutvalue::kClassic);
    EXPECT_EQ(UserDefaults::standard().integerForKey("layout"), layoutvalue::kClassic);
    dragTo(start.translated(10, -5));
    expectRect(text.frame(), { 210, 95, 120, 40 });
    release(start.translated(10, -5));
    EXPECT_EQ(container->editingLayout(), layoutvalue::kClassic);

    // A lost release leaves nothing behind: the next press starts afresh.
    press(start);
    ASSERT_TRUE(container->isClickTextDown());
    text.setSelected(false);
    press({ 580, 380 });
    EXPECT_FALSE(container->isClickTextDown());
    EXPECT_EQ(container->editingLayout(), layoutvalue::kClassic);
}

// The handles shown over a text item on a cell page resize and turn it as
// on Free Style, the text keeping its height when its width changes.
TEST_F(ItemDragTest, TextOnACellLayoutIsResizedAndTurnedByTheItemOverlay)
{
    setLayout(layoutvalue::kClassic);
    addItem({ 10, 10, 100, 100 });
    SlideCarrierView& text = addItem({ 200, 100, 120, 40 }, 0, {}, true);
    click(at(text, { 60, 20 }));
    ASSERT_FALSE(shape().isHidden());

    Point handle = at(shape(), { 114, 20 }); // right edge, type 5
    press(handle);
    ASSERT_TRUE(shape().isPointInBorderArc());
    ASSERT_TRUE(container->isClickTextDown());
    dragTo(handle.translated(8, 0));
    release(handle.translated(8, 0));
    expectRect(text.frame(), { 196, 100, 128, 40 });

    Point knob = at(shape(), { 84, 20 }); // 20 right of the centre
    press(knob);
    ASSERT_TRUE(shape().isPointInRotationArc());
    dragTo(knob.translated(0, 20));
    dragTo(knob.translated(1, 20)); // tracked 20 right and 20 up: 45
    release(knob.translated(1, 20));
    EXPECT_NEAR(text.frameCenterRotation(), 45, 1e-4);
    EXPECT_EQ(canvas->layoutValue(), layoutvalue::kClassic);
}

// How many pixels of the area (page coordinates, y up) differ between two
// renders of the page; the bitmaps' first row is the page's top.
int differingIn(const Bitmap& a, const Bitmap& b, const Rect& area)
{
    int differing = 0;
    for (int y = std::max(0, int(area.minY())); y < std::min(a.height(), int(std::ceil(area.maxY()))); ++y) {
        int row = a.height() - 1 - y;
        for (int x = std::max(0, int(area.minX())); x < std::min(a.width(), int(std::ceil(area.maxX()))); ++x)
            differing += a.row(row)[x] != b.row(row)[x];
    }
    return differing;
}

// On the cell layouts a selected text item is let go as on the free ones: a
// press on the bare page or off it deselects it, and a drag there moves
// nothing. The empty slots keep their look through it all.
TEST_F(ItemDragTest, OnACellLayoutAPressBesideTheSelectedTextLetsItGoAndLeavesTheEmptySlotsAsTheyLook)
{
    canvas->appearance().backgroundColor = Color::rgb(0, 0, 0.5);
    for (int layout : { layoutvalue::kGrid, layoutvalue::kClassic, layoutvalue::kFocus }) {
        for (Point bare : { Point { 300, 50 }, Point { -30, 150 } }) {
            SCOPED_TRACE(std::to_string(layout) + (bare.x < 0 ? " off the page" : " on the bare page"));
            while (!canvas->nodes().empty()) {
                canvas->removeNodeForAssetAtIndex(0);
                canvas->nodesShadow().clear();
            }
            container->hideShapeView();
            setLayout(layout);
            addItem({ 10, 10, 100, 100 });
            SlideCarrierView& slot = addItem({ 120, 10, 100, 100 }, 0, {});
            SlideCarrierView& text = addItem({ 200, 150, 120, 40 }, 0, {}, true);
            canvas->LayoutShadowView();
            ASSERT_FALSE(slot.getbackgroundLayer()->isHidden());
            BitmapContext before(400, 300);
            ViewRenderer::drawView(*canvas, before);

            click(at(text, { 60, 20 }));
            ASSERT_TRUE(text.getSelected());
            Point from = at(*canvas, bare);
            press(from);
            EXPECT_FALSE(container->isClickTextDown());
            EXPECT_FALSE(text.getSelected());
            dragTo(from.translated(40, -30));
            release(from.translated(40, -30));
            expectRect(text.frame(), { 200, 150, 120, 40 });
            EXPECT_EQ(canvas->layoutValue(), layout);

            EXPECT_FALSE(slot.getbackgroundLayer()->isHidden());
            BitmapContext after(400, 300);
            ViewRenderer::drawView(*canvas, after);
            EXPECT_EQ(differingIn(before.bitmap(), after.bitmap(), slot.frame().inset(-2, -2)), 0);
        }
    }
}

TEST_F(ItemDragTest, CommandKeyFollowsEachMouseEvent)
{
    SlideCarrierView& item = addItem({ 100, 80, 160, 120 });
    press(at(item, { 50, 60 }), Event::CommandKey | Event::ShiftKey);
    EXPECT_TRUE(container->isKeydragdown());
    release(at(item, { 50, 60 }), Event::CommandKey | Event::ShiftKey);
    // Command let go while another window had the keys: the next event
    // carries no Command bit.
    press(at(item, { 50, 60 }), Event::ShiftKey);
    EXPECT_FALSE(container->isKeydragdown());
    release(at(item, { 50, 60 }));
}

TEST_F(ItemDragTest, DeleteKeyMarksTheDocumentChangedAndDeletes)
{
    SlideCarrierView& item = addItem({ 100, 80, 160, 120 });
    click(at(item, { 50, 60 }));
    int changes = editor.changes;
    window.sendEvent(Event::key(Event::Type::KeyDown, Event::DeleteKeyCode, "\b"));
    EXPECT_EQ(editor.changes, changes + 1);
    EXPECT_EQ(editor.removals, 1);
    window.sendEvent(Event::key(Event::Type::KeyDown, Event::ForwardDeleteKeyCode, ""));
    EXPECT_EQ(editor.removals, 2);
    // Any other key does nothing.
    window.sendEvent(Event::key(Event::Type::KeyDown, 0, "a"));
    EXPECT_EQ(editor.removals, 2);
    EXPECT_EQ(editor.changes, changes + 2);
    EXPECT_EQ(editor.clears, 0);
}

TEST_F(ItemDragTest, DeleteKeyOnAGridClearsTheSelectedPhotosAsClearPhotoDoes)
{
    // A grid keeps its cells: the key empties the selected ones, and does
    // nothing without a selection, where Clear Photo is not offered.
    setLayout(layoutvalue::kGrid);
    SlideCarrierView& item = addItem({ 100, 80, 160, 120 });
    window.sendEvent(Event::key(Event::Type::KeyDown, Event::ForwardDeleteKeyCode, ""));
    EXPECT_EQ(editor.clears, 0);
    click(at(item, { 50, 60 }));
    ASSERT_TRUE(item.getSelected());
    window.sendEvent(Event::key(Event::Type::KeyDown, Event::ForwardDeleteKeyCode, ""));
    window.sendEvent(Event::key(Event::Type::KeyDown, Event::DeleteKeyCode, "\b"));
    EXPECT_EQ(editor.clears, 2);
    EXPECT_EQ(editor.removals, 0);
}

}
}
