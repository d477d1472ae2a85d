/*
 * Checks that a layout pass on the canvas places its items and that a decoration pass then copies
 * their frames into the shadow nodes. Each test starts with no layout pass set and a 1000 by 800
 * canvas. Items are added through addPhoto with pictures of chosen proportions, or as text items.
 * ScriptedDraws supplies the values a layout draws; the second test extends its script with a
 * generator.
 */
#include <cmath>

#include "support/CanvasFixture.h"
#include "support/LayoutFakes.h"
#include "platform/graphics/Geometry.h"
#include "layout/LayoutValue.h"

using namespace montrelle;
using namespace montrelle::test;
using montrelle::test::ScriptedDraws;

namespace {

using layoutvalue::kClassic;

class LayoutWiring : public CanvasFixture {
protected:
    LayoutWiring()
    {
        canvas->setLayoutPass(nullptr);
        canvas->setFrame({ 0, 0, 1000, 800 });
    }

    // A photo item whose picture has the given proportions, or an item
    // without a picture.
    SlideCarrierView& addPhoto(int width, int height)
    {
        SlideCarrierView& item = addItem({ 10, 20, 100, 100 }, 0, false, false);
        if (width > 0)
            item.imageView()->setImage(solidImage(width, height, Color::rgb(0.2, 0.4, 0.6)));
        return item;
    }
};

}

TEST_F(LayoutWiring, ClassicPageIsDividedAndTheDecorationFollows)
{
    ScriptedDraws draws({ 100, 50 });
    setLayout(kClassic);
    canvas->appearance().nPlace = 6;
    SlideCarrierView& first = addPhoto(16, 12);
    first.setFrameRotation(30);
    SlideCarrierView& text = addItem({ 30, 40, 120, 30 }, 0, true, false);
    SlideCarrierView& second = addPhoto(12, 16);
    SlideCarrierView& third = addPhoto(0, 0);

    canvas->layoutSubviews();

    // With a gap of 6 the page splits into two columns: the empty slot takes x 6 to 475, and the
    // photos stack at x 481 with width 513, so 6 + 344.75 + 6 = 356.75 is where the second starts.
    EXPECT_EQ(first.frame(), Rect(481, 6, 513, 344.75));
    // Placing resets the 30-degree turn set above.
    EXPECT_EQ(first.frameRotation(), 0);
    EXPECT_EQ(second.frame(), Rect(481, 356.75, 513, 437.25));
    EXPECT_EQ(third.frame(), Rect(6, 6, 469, 788));
    // The text item keeps the frame it was added with.
    EXPECT_EQ(text.frame(), Rect(30, 40, 120, 30));
    // The picture fills the cell's width and is centred, so a negative y lets it overhang the
    // 344.75 cell above and below.
    EXPECT_EQ(first.imageView()->frame(), Rect(0, (344.75 - 384) / 2, 513, 384));
    EXPECT_EQ(canvas->divRects(), canvas->rectArray());
    EXPECT_EQ(canvas->rectArray().size(), 3u);
    // The decoration pass ran over the placed items.
    EXPECT_EQ(canvas->nodesShadow()[0]->rootView()->frame(), first.frame());
    EXPECT_EQ(canvas->nodesShadow()[3]->rootView()->frame(), third.frame());
    // Index 1 is the text item; its decoration is hidden.
    EXPECT_EQ(decorationOf(1).isHidden(), true);

    // The gap re-applied to the same cells, and the frames recorded.
    canvas->appearance().nPlace = 10;
    canvas->chagePlace();
    // A gap of 10 moves the top-left corner from (481, 6) to (485, 10) and narrows the width from
    // 513 to 505.
    EXPECT_EQ(first.frame(), Rect(485, 10, 505, 340.75));
    EXPECT_EQ(canvas->nodesShadow()[0]->rootView()->frame(), first.frame());
    canvas->getScatterRects();
    // One recorded rect per item, text included, each as a frame string.
    ASSERT_EQ(canvas->scatterRects().size(), 4u);
    EXPECT_EQ(canvas->scatterRects()[1], stringFromRect(text.frame()));
    canvas->gridRects() = { "{{0, 0}, {1, 1}}" };
    canvas->clearGridRects();
    EXPECT_TRUE(canvas->gridRects().empty());
    // Only two scripted values were taken over the layout and the re-gapping.
    EXPECT_EQ(draws.source().used, 2u);
}

TEST_F(LayoutWiring, EveryLayoutPlacesEveryItemAndDecoratesIt)
{
    // Layouts 0 to 5, each on a reloaded canvas with its rect array cleared, so nothing carries
    // over from the layout before.
    for (int layout = 0; layout <= 5; ++layout) {
        ScriptedDraws draws;
        uint32_t seed = 7;
        // Once the script runs out, values come from a linear congruential generator; the mask
        // keeps each one non-negative and within 31 bits.
        draws.source().after = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return int32_t(seed & 0x7fffffffu);
        };
        canvas->reloadData();
        canvas->rectArray().clear();
        setLayout(layout);
        canvas->setNTotalView(5);
        canvas->setNRow(2);
        canvas->setNCol(3);
        for (int i = 0; i < 5; ++i)
            addPhoto(16 + i, 12);
        addItem({ 30, 40, 120, 30 }, 0, true, false);

        canvas->layoutSubviews();

        bool moved = false;
        for (size_t i = 0; i < canvas->nodes().size(); ++i) {
            SlideCarrierView& item = *canvas->nodes()[i]->rootView();
            EXPECT_TRUE(finite(item.frame())) << layout;
            EXPECT_TRUE(finite(item.imageView()->frame())) << layout;
            // Each item starts at {10, 20, 100, 100}, so any other frame shows that the layout
            // placed something.
            moved = moved || item.frame() != Rect(10, 20, 100, 100);
            EXPECT_EQ(canvas->nodesShadow()[i]->rootView()->frame(), item.frame()) << layout << " item " << i;
        }
        EXPECT_TRUE(moved) << layout;
        // These two layouts record one rect per photo, five in all, and none for the text item.
        if (layout == 3 || layout == 5) {
            EXPECT_EQ(canvas->rectArray().size(), 5u) << layout;
        }
    }
}
