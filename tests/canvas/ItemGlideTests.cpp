/*
 * Checks that a layout pass makes a moved photo item and its decoration layer glide on screen over
 * a quarter unit of a clock the test holds, while the model frame jumps to the end at once. The
 * fixture swaps the clock source for a lambda that reads the member now, so each test moves time
 * by assigning it before it asks a layer for its presented placement or draws. Drawing the window
 * shows the glide, and drawing the view alone, as an export does, shows only final frames.
 */
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/gui/ViewRenderer.h"
#include "support/CanvasFixture.h"

namespace montrelle::test {
namespace {

bool isGreen(PixelARGB p) { return p.green > 150 && p.red < 80 && p.blue < 80; }

// Two green photo items on a page whose layout pass moves the first one
// 240 points to the right, with the clock held by the test.
class ItemGlide : public CanvasFixture {
protected:
    ItemGlide()
    {
        // Every clock read returns the member now, so assigning it moves time for layers and
        // renderer alike; the destructor puts an empty source back.
        Clock::setSource([this] { return now; });
        canvas->appearance().isShadow = true;
        canvas->appearance().nOpacity = 0.5f;
        // This item's centre starts at (70, 60): 20 + 100 / 2 and 20 + 80 / 2.
        moved = &addItem({ 20, 20, 100, 80 });
        addItem({ 20, 180, 100, 80 });
        canvas->LayoutShadowView();
        // The pass ends by laying the decorations out again, which is what makes decoration 0
        // glide along with its item.
        canvas->setLayoutPass([this](AssetCollectionView& page) {
            moved->setFrameOrigin({ 260, 20 });
            page.LayoutShadowView();
        });
    }
    ~ItemGlide() override { Clock::setSource({}); }

    // The window as the screen shows it now, and the page as an export
    // draws it.
    PixelARGB onScreen(int x, int y)
    {
        BitmapContext context(400, 300);
        ViewRenderer::drawWindow(window, context);
        return context.pixelAt(x, y);
    }
    PixelARGB exported(int x, int y)
    {
        BitmapContext context(400, 300);
        ViewRenderer::drawView(*canvas, context);
        return context.pixelAt(x, y);
    }

    double now = 5000;
    SlideCarrierView* moved = nullptr;
};

TEST_F(ItemGlide, ALayoutPassGlidesTheItemAndItsDecorationWhileSavingAndExportSeeTheEnd)
{
    canvas->layoutSubviews();
    EXPECT_EQ(moved->frame(), (Rect { 260, 20, 100, 80 })) << "the frame a save writes is the final one";
    Layer& item = *moved->layer();
    Layer& decoration = decorationOf(0);
    EXPECT_TRUE(item.isGliding(now));
    EXPECT_TRUE(decoration.isGliding(now));
    EXPECT_EQ(decorationOf(1).isGliding(now), false) << "an item that stayed does not glide";

    // The centre goes from x = 70 to x = 310 at y = 60; its decoration with it.
    struct Row {
        double at;
        double x;
    };
    // The glide takes 0.25 of the clock's units, so at 5000.125 the centre is halfway: 70 + 240 ×
    // 0.5 = 190.
    const Row rows[] = { { 5000, 70 }, { 5000.125, 190 }, { 5000.25, 310 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        now = row.at;
        EXPECT_NEAR(item.presentedPlacement(now).centre.x, row.x, 1e-9);
        EXPECT_NEAR(decoration.presentedPlacement(now).centre.x, row.x, 1e-9);
        EXPECT_TRUE(isGreen(onScreen(int(row.x), 60)));
        EXPECT_TRUE(isGreen(exported(310, 60)));
    }
    now = 5000.125;
    // At the midpoint the item spans x 140 to 240 on screen, so 310 is bare; the export already
    // draws it from 260 to 360, so 190 is bare there.
    EXPECT_FALSE(isGreen(onScreen(310, 60))) << "not there yet on screen";
    EXPECT_FALSE(isGreen(exported(190, 60))) << "an export shows no glide";
}

TEST_F(ItemGlide, APassDuringAGlideTurnsTheItemFromWhereItIsSeen)
{
    canvas->layoutSubviews();
    now = 5000.125;
    canvas->setLayoutPass([this](AssetCollectionView& page) {
        moved->setFrameOrigin({ 140, 180 });
        page.LayoutShadowView();
    });
    canvas->layoutSubviews();
    Layer& item = *moved->layer();
    // The second glide starts from the placement seen at 5000.125, (190, 60), not from either
    // frame; the new frame's centre is (140 + 50, 180 + 40) = (190, 220).
    EXPECT_NEAR(item.presentedPlacement(now).centre.x, 190, 1e-9);
    EXPECT_NEAR(item.presentedPlacement(now).centre.y, 60, 1e-9);
    EXPECT_NEAR(decorationOf(0).presentedPlacement(now).centre.x, 190, 1e-9);
    // A quarter unit after the second pass the glide has ended, so the presented placement equals
    // the model one.
    now = 5000.375;
    EXPECT_EQ(item.presentedPlacement(now), item.placement());
    EXPECT_FALSE(decorationOf(0).isGliding(now));
    EXPECT_TRUE(isGreen(onScreen(190, 220)));
}

}
}
