/*
 * Checks the selection overlays of the editing page: which handle type, arc flag and cursor the
 * pointer finds at each handle as the item overlay turns, which overlay each kind of press leaves
 * shown, and how hiding, undo, repeated setters, dense-screen drawing and marching dashes behave.
 * Tests build the overlay through showShape and probe it with checkHits, which moves the pointer
 * over overlay-local points converted by at(). kPositions and kPictureOfType are shared tables: a
 * position's expected type selects the cursor picture name.
 */
#include <map>
#include <vector>

#include "EditingFixture.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ViewRenderer.h"
#include "support/RenderCheck.h"

namespace montrelle::test {
namespace {

// The unrotated positions of a 200 × 100 overlay: discs 6 points in, the
// knob 20 right of the centre (100, 50).
const Point kPositions[8] = { { 6, 6 }, { 194, 94 }, { 194, 6 }, { 6, 94 }, { 6, 50 }, { 194, 50 }, { 100, 6 }, { 100, 94 } };
// Indexed by handle type, not position: each pair of opposite handles (types 0 and 1, 2 and 3, and
// so on) shares one cursor picture.
const char* const kPictureOfType[8] = { "5", "5", "1", "1", "3", "3", "2", "2" };

class OverlayTest : public EditingFixture {
protected:
    // The item overlay shown over a selected 200 × 100 item at (150, 150)
    // of the container, turned as asked, as the container's press leaves
    // it.
    ShapeView& showShape(double rotation)
    {
        // addItem takes canvas coordinates, so kCanvasOrigin is subtracted to put the item at
        // (150, 150) of the container.
        SlideCarrierView& item = addItem({ 150 - kCanvasOrigin.x, 150 - kCanvasOrigin.y, 200, 100 });
        item.setSelected(true);
        // The container's selection step must run before shape() is read, so the overlay is the
        // one the press would leave.
        container->showSelection();
        ShapeView& overlay = shape();
        // The frame and rotation are set after showSelection, so they override whatever the
        // selection step gave the overlay.
        overlay.setvRect({ 150, 150, 200, 100 });
        overlay.setFrameCenterRotation(rotation);
        return overlay;
    }

    // typeOfPosition[i] is the type expected at kPositions[i]; for example, at a quarter turn
    // position 0 expects type 2, which selects kPictureOfType[2] as its cursor.
    void checkHits(ShapeView& overlay, const int (&typeOfPosition)[8])
    {
        for (int position = 0; position < 8; ++position) {
            moveTo(at(overlay, kPositions[position]));
            int type = typeOfPosition[position];
            EXPECT_TRUE(overlay.isPointInBorderArc()) << "position " << position;
            EXPECT_EQ(overlay.nMousePointInAreType(), type) << "position " << position;
            EXPECT_FALSE(overlay.isPointInRotationArc()) << "position " << position;
            EXPECT_EQ(overlay.window()->currentCursor(), SuperAssetCollectionView::pictureCursor(kPictureOfType[type])) << "position " << position;
        }
        // (120, 50) is the knob, 20 points right of the centre: it is in the rotation arc but in
        // no border arc.
        moveTo(at(overlay, { 120, 50 }));
        EXPECT_TRUE(overlay.isPointInRotationArc());
        EXPECT_FALSE(overlay.isPointInBorderArc());
        EXPECT_EQ(overlay.window()->currentCursor(), SuperAssetCollectionView::pictureCursor("4"));

        // The centre is neither handle nor knob, so the type is -1 and the cursor is the open
        // hand.
        moveTo(at(overlay, { 100, 50 }));
        EXPECT_FALSE(overlay.isPointInRotationArc());
        EXPECT_FALSE(overlay.isPointInBorderArc());
        EXPECT_EQ(overlay.nMousePointInAreType(), -1);
        EXPECT_EQ(overlay.window()->currentCursor(), Cursor::openHand());
    }
};

TEST_F(OverlayTest, HandleTypesAndCursorsUpright)
{
    const int types[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
    checkHits(showShape(0), types);
}

TEST_F(OverlayTest, HandleTypesFollowTheScreenAtAQuarterTurn)
{
    // Turned counter-clockwise: the upright bottom-left corner shows at the
    // bottom right, the top edge at the left.
    const int types[8] = { 2, 3, 1, 0, 6, 7, 5, 4 };
    // The types are a permutation of 0 to 7, so the cursor still changes with each handle.
    checkHits(showShape(90), types);
}

TEST_F(OverlayTest, HandlesStillWorkAfterFourQuarterTurns)
{
    const int types[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
    // 360 gives the same table as 0, so a full turn brings the handles back to their upright
    // types.
    checkHits(showShape(360), types);
}

TEST_F(OverlayTest, BoundaryAnglesBelongToTheRowBeforeThem)
{
    struct Case {
        double rotation;
        int typeOfPosition0;
    };
    // At 45 degrees position 0 keeps type 0 as upright, and at 135 it has type 2 as at 90. Each
    // case makes a fresh overlay.
    const Case cases[] = { { 45, 0 }, { 135, 2 }, { 225, 1 }, { 315, 0 }, { -90, 3 } };
    for (const Case& c : cases) {
        ShapeView& overlay = showShape(c.rotation);
        moveTo(at(overlay, kPositions[0]));
        EXPECT_EQ(overlay.nMousePointInAreType(), c.typeOfPosition0) << c.rotation;
    }
}

TEST_F(OverlayTest, ThePointerOutsideEveryShownOverlayShowsTheArrow)
{
    showShape(0);
    // (10, 10) is a window point, away from the overlay at (150, 150), so the container no longer
    // reports an overlay shown.
    moveTo({ 10, 10 });
    EXPECT_FALSE(container->isShapeShow());
    EXPECT_EQ(window.currentCursor(), Cursor::arrow());
}

// What a press leaves shown: which overlay stands over the page, and the
// item overlay's two marks, for each kind of press. The cursor follows the
// overlay left shown.
TEST_F(OverlayTest, EachKindOfPressShowsItsOwnOverlay)
{
    enum Target { Photo, Slot, Text, Bare };
    struct Press {
        Target target;
        int clicks = 1;
        uint32_t flags = 0;
    };
    struct Case {
        const char* name;
        int layout;
        std::vector<Press> presses;
        bool shapeShown;
        bool photoShown;
        bool showImage;
        bool bText;
    };
    const Case cases[] = {
        { "free: a photo item", layoutvalue::kFreeStyle, { { Photo } }, true, false, false, false },
        { "free: an empty slot", layoutvalue::kFreeStyle, { { Slot } }, true, false, false, true },
        { "free: a text item", layoutvalue::kFreeStyle, { { Text } }, true, false, false, true },
        // The second press lands on the item overlay, which asks for the
        // photo.
        { "free: a photo item twice", layoutvalue::kFreeStyle, { { Photo, 2 } }, false, true, true, false },
        { "free: the bare page after a photo item", layoutvalue::kFreeStyle, { { Photo }, { Bare } }, false, false, false, false },
        // The item view's own press hides the overlays; a Command press
        // leaves them so.
        { "free: Command on the slot after a photo item", layoutvalue::kFreeStyle, { { Photo }, { Slot, 1, Event::CommandKey } }, false, false, false, false },
        { "grid: a photo item", layoutvalue::kGrid, { { Photo } }, false, false, false, false },
        { "grid: a photo item twice", layoutvalue::kGrid, { { Photo, 2 } }, false, true, true, false },
        { "grid: an empty slot twice", layoutvalue::kGrid, { { Slot, 2 } }, true, false, false, false },
        // A text item is dragged under the item overlay.
        { "grid: a text item", layoutvalue::kGrid, { { Text } }, true, false, false, false },
        { "grid: the bare page after a photo twice", layoutvalue::kGrid, { { Photo, 2 }, { Bare } }, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes item 0 until none are left; the shadow list is cleared each pass too, so no case
        // sees items from the one before it.
        while (!canvas->nodes().empty()) {
            canvas->removeNodeForAssetAtIndex(0);
            canvas->nodesShadow().clear();
        }
        // Deselects and hides the overlay so each case starts from no selection.
        canvas->setBSelected(false);
        container->hideShapeView();
        setLayout(c.layout);
        // Only the photo item gets an image size; the slot gets an empty one, and the text item is
        // marked by the last argument.
        SlideCarrierView& photo = addItem({ 20, 20, 160, 120 }, 0, { 40, 30 });
        SlideCarrierView& slot = addItem({ 220, 20, 160, 120 }, 0, {});
        SlideCarrierView& text = addItem({ 100, 200, 120, 40 }, 0, {}, true);
        const std::map<Target, Point> points = {
            { Photo, at(photo, { 80, 60 }) },
            { Slot, at(slot, { 80, 60 }) },
            { Text, at(text, { 60, 20 }) },
            { Bare, at(*canvas, { 390, 290 }) },
        };
        for (const Press& p : c.presses) {
            // A double click ignores the press's flags; only single clicks pass them on.
            if (p.clicks == 2)
                doubleClick(points.at(p.target));
            else
                click(points.at(p.target), p.flags);
        }
        // Whether the overlay is shown is checked twice: on the view and through the container's
        // flag. Both must agree with shapeShown.
        EXPECT_EQ(!shape().isHidden(), c.shapeShown);
        EXPECT_EQ(!photoOverlay().isHidden(), c.photoShown);
        EXPECT_EQ(shape().showImage(), c.showImage);
        EXPECT_EQ(shape().bText(), c.bText);
        EXPECT_EQ(container->isShapeShow(), c.shapeShown);
    }
}

TEST_F(OverlayTest, PhotoOverlayKnobPressSetsItsOwnType)
{
    setLayout(layoutvalue::kGrid);
    SlideCarrierView& item = addItem({ 20, 20, 200, 100 });
    doubleClick(at(item, { 100, 50 }));
    ASSERT_FALSE(photoOverlay().isHidden());
    Point knob = at(photoOverlay(), { 120, 50 });
    press(knob);
    // A press on the knob gives type 8, a type the eight handles never give.
    EXPECT_EQ(photoOverlay().nMousePointInAreType(), 8);
    EXPECT_TRUE(photoOverlay().isPointInRotationArc());
    EXPECT_EQ(window.currentCursor(), SuperAssetCollectionView::pictureCursor("4"));
    release(knob);
    // A move over the knob finds it again, with the handle test's type.
    moveTo(knob);
    EXPECT_TRUE(photoOverlay().isPointInRotationArc());
    // After the release, a plain move over the knob finds the rotation arc again but reports -1,
    // as the handle hit test does off every handle.
    EXPECT_EQ(photoOverlay().nMousePointInAreType(), -1);
}

TEST_F(OverlayTest, UndoableHideOfTheItemOverlay)
{
    ShapeView& overlay = showShape(0);
    // setHide on the item overlay records an undo step, so undo shows it again and redo hides it
    // again.
    overlay.setHide(true);
    EXPECT_TRUE(overlay.isHidden());
    window.undoManager()->undo();
    EXPECT_FALSE(overlay.isHidden());
    window.undoManager()->redo();
    EXPECT_TRUE(overlay.isHidden());
    // The photo overlay's hide leaves nothing to undo.
    photoOverlay().setHidden(false);
    // Empties the undo stack so that canUndo afterwards reflects only the photo overlay's setHide.
    while (window.undoManager()->canUndo())
        window.undoManager()->undo();
    photoOverlay().setHide(true);
    EXPECT_TRUE(photoOverlay().isHidden());
    EXPECT_FALSE(window.undoManager()->canUndo());
}

TEST_F(OverlayTest, SetvRectAndSetnRotationSkipRepeats)
{
    ShapeView& overlay = shape();
    overlay.setvRect({ 10, 10, 100, 50 });
    ASSERT_EQ(overlay.trackingAreas().size(), 1u);
    const TrackingArea* area = overlay.trackingAreas().front().get();
    overlay.setvRect({ 10, 10, 100, 50 });
    // The same rect again keeps the very tracking area; a changed rect still leaves exactly one.
    EXPECT_EQ(overlay.trackingAreas().front().get(), area);
    overlay.setvRect({ 12, 10, 100, 50 });
    ASSERT_EQ(overlay.trackingAreas().size(), 1u);

    overlay.setnRotation(30);
    EXPECT_DOUBLE_EQ(overlay.frameCenterRotation(), 30);
    overlay.setFrameCenterRotation(0);
    // setnRotation compares with the value it stored last, not with the frame: after the frame is
    // turned back to 0 directly, 30 is a repeat and the rotation stays 0.
    overlay.setnRotation(30);
    EXPECT_DOUBLE_EQ(overlay.frameCenterRotation(), 0);
}

TEST_F(OverlayTest, HandlesAreDrawnWhereTheHitTestFindsThemOnADenseScreen)
{
    // A screen of two pixels per point: drawn by the bitmap's pixel size the
    // far handles would land outside the overlay.
    ShapeView& overlay = showShape(0);
    BitmapContext context(400, 200);
    // The 400 × 200 pixel bitmap scaled by 2 holds the 200 × 100 point overlay, so a handle centre
    // at (196, 96) points is pixel (392, 192).
    context.scaleCTM(2, 2);
    ViewRenderer::drawView(overlay, context);
    PngRender render(context.bitmap(), "item-overlay-at-2x");
    auto isOrange = [&render](int x, int y) {
        QColor c = render.at(x, y);
        // The test treats a pixel as handle fill when it is strongly red, mid green and low blue.
        return c.red() > 180 && c.green() > 100 && c.green() < 150 && c.blue() < 80;
    };
    // Handle centres at 4 points in: (4, 4), (196, 96), (196, 4), (100, 96).
    EXPECT_TRUE(isOrange(8, 8));
    EXPECT_TRUE(isOrange(392, 192));
    EXPECT_TRUE(isOrange(392, 8));
    EXPECT_TRUE(isOrange(200, 192));
}

TEST_F(OverlayTest, DashesMarchByWholePeriods)
{
    ShapeView& overlay = showShape(0);
    std::vector<double> phases;
    for (int i = 0; i < 7; ++i) {
        phases.push_back(overlay.dashPhase());
        window.display();
    }
    // Each display advances the phase by 12; after 60 the seventh reading is back at 0.
    EXPECT_EQ(phases, (std::vector<double> { 0, 12, 24, 36, 48, 60, 0 }));
}

}
}
