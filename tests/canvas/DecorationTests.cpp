/*
 * Checks the per-item decoration layers that the canvas keeps in a list paired by index with its
 * items. Each test adds items through the fixture, sets appearance values or calls the canvas's
 * shadow, border and colour commands, then reads the decoration back through decorationOf. A
 * layout pass (LayoutShadowView) or a selection pass (LayoutSelectShadowViewSelect) has to run
 * before the layers hold anything. The tests cover border bands by layout, rotation, colour space,
 * switching the shadow and border off, the overlays inside each item, and how the index pairing
 * holds up when an item opts out or a stray node appears.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "support/CanvasFixture.h"

namespace montrelle::test {
namespace {

class Decoration : public CanvasFixture {
protected:
    // Compares field by field within 1e-9, because origins and sizes that come from rotation or
    // halving need not match the expected rect exactly.
    static void expectRect(const Rect& actual, const Rect& expected)
    {
        EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
        EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
        EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
        EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
    }
};

TEST_F(Decoration, BorderBandGrowsTheLayerOnlyOnFreeLayouts)
{
    struct Case {
        int layout;
        double band;
    };
    // Layouts 1, 3 and 5 lay no band, while 4, 2 and 6 lay the full border width of 4. For the 100
    // × 80 item a band of 4 gives bounds of 108 × 88, and the position stays at the item centre
    // (100 + 50, 50 + 40) = (150, 90) either way.
    for (Case c : { Case { 1, 0 }, Case { 3, 0 }, Case { 5, 0 }, Case { 4, 4 }, Case { 2, 4 }, Case { 6, 4 } }) {
        SCOPED_TRACE(c.layout);
        setLayout(c.layout);
        // Clears the last case's items, so index 0 below is the item just added.
        canvas->reloadData();
        addItem({ 100, 50, 100, 80 });
        canvas->appearance().nbordwidth = 4;
        canvas->appearance().isShadow = false;
        // The pass reads nbordwidth and isShadow when it runs, so both must be set before this
        // call.
        canvas->LayoutShadowView();
        Layer& decoration = decorationOf(0);
        EXPECT_FALSE(decoration.isHidden());
        expectRect(decoration.bounds(), { 0, 0, 100 + 2 * c.band, 80 + 2 * c.band });
        EXPECT_EQ(decoration.borderWidth(), c.band);
        EXPECT_EQ(decoration.position().x, 150);
        EXPECT_EQ(decoration.position().y, 90);
        EXPECT_EQ(decoration.shadowOpacity(), 0);
    }
}

TEST_F(Decoration, LayerTurnsWithItsItemAboutTheItemCentre)
{
    SlideCarrierView& item = addItem({ 100, 50, 100, 80 }, 30);
    canvas->LayoutShadowView();
    Layer& decoration = decorationOf(0);
    // Rotation matrix for 30°: a and d are cos 30°, and b and c are ±sin 30°. The centre position
    // still has to come out at (150, 90).
    AffineTransform expected = AffineTransform::rotation(30 * std::numbers::pi / 180);
    const AffineTransform& t = decoration.affineTransform();
    EXPECT_NEAR(t.a, expected.a, 1e-12);
    EXPECT_NEAR(t.b, expected.b, 1e-12);
    EXPECT_NEAR(t.c, expected.c, 1e-12);
    EXPECT_NEAR(t.d, expected.d, 1e-12);
    EXPECT_NEAR(decoration.position().x, 150, 1e-9);
    EXPECT_NEAR(decoration.position().y, 90, 1e-9);
    // The decoration node's view carries the same geometry.
    SlideCarrierView& carrier = *canvas->nodesShadow()[0]->rootView();
    EXPECT_EQ(carrier.frameCenterRotation(), 30);
    expectRect(carrier.frame(), item.frame());
    EXPECT_TRUE(carrier.imageView()->isHidden());
}

TEST_F(Decoration, BorderColourIsOpaqueInItsOwnSpace)
{
    struct Case {
        const char* name;
        Color colour;
        Color border;
    };
    // Each case expects alpha to be forced to 1. RGB and grey keep their own space, and a CMYK
    // colour is expected back as its RGB equivalent.
    const Case cases[] = {
        { "RGB with alpha", Color::rgb(0.8, 0.1, 0.2, 0.3), Color::rgb(0.8, 0.1, 0.2, 1) },
        { "grey", Color::gray(0.5, 0.2), Color::gray(0.5, 1) },
        { "CMYK becomes RGB", Color::cmyk(1, 0, 0, 0, 0.5), Color::cmyk(1, 0, 0, 0).toRGB().withAlpha(1) },
    };
    addItem({ 100, 50, 100, 80 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->shadowColorview(c.colour);
        // The spaces must match first, otherwise comparing components by index would compare
        // unrelated channels.
        EXPECT_EQ(decorationOf(0).borderColor().space(), c.border.space());
        for (int i = 0; i < c.border.numberOfComponents(); ++i)
            EXPECT_NEAR(decorationOf(0).borderColor().component(i), c.border.component(i), 1e-9);
    }
}

TEST_F(Decoration, ShadowSettingsApplyAndSwitchOffCompletely)
{
    addItem({ 100, 50, 100, 80 });
    canvas->appearance().xoffset = 5;
    canvas->appearance().yoffset = -6;
    canvas->appearance().nOpacity = 0.7f;
    // The blur value of 6 is expected to show up as the layer's corner radius.
    canvas->shadowBlurview(6);
    Layer& decoration = decorationOf(0);
    EXPECT_EQ(decoration.cornerRadius(), 6);
    EXPECT_FLOAT_EQ(float(decoration.shadowOpacity()), 0.7f);
    EXPECT_EQ(decoration.shadowOffset().width, 5);
    EXPECT_EQ(decoration.shadowOffset().height, -6);

    // Turning the shadow off zeroes the radius, opacity and offset but leaves the layer visible
    // for its border.
    canvas->photoShadowview(false);
    EXPECT_EQ(decoration.cornerRadius(), 0);
    EXPECT_EQ(decoration.shadowOpacity(), 0);
    EXPECT_EQ(decoration.shadowOffset().width, 0);
    EXPECT_EQ(decoration.shadowOffset().height, 0);
    EXPECT_FALSE(decoration.isHidden()) << "the border still shows";

    // The layer is hidden only once the border is off as well.
    canvas->photoBorder(false);
    EXPECT_TRUE(decoration.isHidden());
}

TEST_F(Decoration, OverlaysFillTheItemAndShowWhatItIs)
{
    SlideCarrierView& photo = addItem({ 10, 10, 100, 80 });
    // An empty slot: not text and without a photo. The item below is a text item.
    SlideCarrierView& empty = addItem({ 130, 10, 60, 40 }, 0, false, false);
    SlideCarrierView& text = addItem({ 200, 10, 120, 50 }, 0, true, false);
    photo.setSelected(true);
    canvas->LayoutShadowView();
    // A divider drag that has moved the cells.
    EditingMarks marks;
    marks.dividerMoved = true;
    // The marks are set after the layout pass. The checks below expect the overlays to be sized
    // and shown by this call alone.
    canvas->setEditingMarks(marks);

    for (SlideCarrierView* view : { &photo, &empty, &text }) {
        Size size = view->frame().size;
        // Each overlay, whether the selection outline, the frame, the drag frame, the placeholder
        // background or the text, must cover the whole item in its own coordinates, so its
        // position is half the item size.
        for (Layer* overlay : { view->getLayer().get(), view->getFrameLayer().get(), view->getdragframeLayer().get(),
                 view->getbackgroundLayer().get(), static_cast<Layer*>(view->getTextLayer().get()) }) {
            expectRect(overlay->bounds(), { 0, 0, size.width, size.height });
            EXPECT_EQ(overlay->position().x, size.width / 2);
            EXPECT_EQ(overlay->position().y, size.height / 2);
        }
    }
    // Only an item without a photo shows the placeholder background. The drag frame shows on photo
    // and empty slots but not on text, and text items get no decoration.
    EXPECT_TRUE(photo.getbackgroundLayer()->isHidden());
    EXPECT_FALSE(empty.getbackgroundLayer()->isHidden());
    EXPECT_TRUE(photo.getFrameLayer()->isHidden());
    EXPECT_FALSE(photo.getLayer()->isHidden()) << "the selection outline keeps its state";
    EXPECT_FALSE(photo.getdragframeLayer()->isHidden());
    EXPECT_FALSE(empty.getdragframeLayer()->isHidden());

    EXPECT_TRUE(text.getdragframeLayer()->isHidden());
    EXPECT_TRUE(text.getbackgroundLayer()->isHidden());
    EXPECT_TRUE(decorationOf(2).isHidden());
    EXPECT_FALSE(decorationOf(0).isHidden());

    empty.imageView()->setImage(solidImage(4, 4, Color::white()));
    // Once the slot has an image, the next pass hides its placeholder.
    canvas->LayoutShadowView();
    EXPECT_TRUE(empty.getbackgroundLayer()->isHidden());
}

TEST_F(Decoration, ItemsThatRefuseKeepTheirDecorationAndTheRestStayPaired)
{
    addItem({ 10, 10, 100, 80 });
    SlideCarrierView& frozen = addItem({ 130, 10, 60, 40 });
    addItem({ 200, 10, 120, 50 });
    // This item opts out of the layout pass, so its decoration is never shown.
    frozen.setShadowChange(false);
    canvas->LayoutShadowView();
    EXPECT_TRUE(decorationOf(1).isHidden());
    // The default band is 2, so 120 + 4. The position 200 + 60 = 260 shows that item 2 is still
    // paired with decoration 2 after the skipped item.
    EXPECT_EQ(decorationOf(2).bounds().size.width, 120 + 2 * 2);
    EXPECT_EQ(decorationOf(2).position().x, 260);
}

TEST_F(Decoration, MissingDecorationNodesAreNeverReadPastTheEnd)
{
    addItem({ 10, 10, 100, 80 });
    auto stray = std::make_unique<AssetCollectionViewNode>();
    // Added as a subview only, so it has no entry in the nodes or decoration lists. Selecting it
    // must not make the selection pass index past the end of the decoration list.
    canvas->addSubview(stray->rootView());
    canvas->LayoutShadowView();
    stray->rootView()->setSelected(true);
    canvas->LayoutSelectShadowViewSelect();
    EXPECT_FALSE(decorationOf(0).isHidden());
}

TEST_F(Decoration, SelectedPassUpdatesOnlyTheBackmostSelectedItem)
{
    SlideCarrierView& back = addItem({ 10, 10, 100, 80 }, 0, false, false);
    SlideCarrierView& front = addItem({ 200, 10, 120, 50 });
    back.setSelected(true);
    front.setSelected(true);
    back.setShadowChange(false); // plays no part in this pass
    back.setFrameCenterRotation(20);
    // Only the backmost selected item (index 0) is laid. Its b entry is sin 20°, and the front
    // item's decoration stays hidden although it is selected.
    canvas->LayoutSelectShadowViewSelect();
    EXPECT_FALSE(decorationOf(0).isHidden());
    EXPECT_NEAR(decorationOf(0).affineTransform().b, std::sin(20 * std::numbers::pi / 180), 1e-12);
    EXPECT_TRUE(decorationOf(1).isHidden());
    EXPECT_FALSE(canvas->nodesShadow()[0]->rootView()->imageView()->isHidden())
        << "this pass leaves the decoration node's photo view alone";
    EXPECT_TRUE(back.getbackgroundLayer()->isHidden()) << "nor does it show the empty slot's placeholder";
}

TEST_F(Decoration, NothingSelectedChangesNothing)
{
    addItem({ 10, 10, 100, 80 });
    canvas->LayoutSelectShadowViewSelect();
    // Decorations start hidden, and with no selection this pass shows none of them.
    EXPECT_TRUE(decorationOf(0).isHidden());
}

}
}
