// A page of many items with shadows paints at once, without its shadows,
// and shows them as they arrive from the background.

#include <chrono>
#include <cstdint>
#include <vector>

#include "EditingFixture.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/ViewRenderer.h"
#include "support/PixelCompare.h"

namespace montrelle::test {
namespace {

using namespace std::chrono_literals;

// Every item gets a border and a shadow, so each needs a shadow picture from the background;
// arrivals counts how often the screen context is told that an image came.
class ShadowedPageTest : public EditingFixture {
protected:
    ShadowedPageTest()
    {
        canvas->appearance().isBorder = true;
        canvas->appearance().isShadow = true;
        canvas->appearance().nbordwidth = 2;
        canvas->appearance().nOpacity = 0.6f;
        canvas->appearance().blur = 4;
        canvas->appearance().xoffset = 3;
        canvas->appearance().yoffset = -3;
        screen.setImageArrival([this] { ++arrivals; });
    }
    // ShadowPictures is shared across tests, so a test that stops early while it is suspended must
    // not leave the background held for the next one.
    ~ShadowedPageTest() override { pictures.setSuspended(false); }

    // Reference paint of the whole container into a fresh context whose arrival callback does
    // nothing, so arrivals counts only the screen.
    Bitmap wholePaint()
    {
        BitmapContext whole(600, 400);
        whole.setImageArrival([] { });
        ViewRenderer::drawView(*container, whole);
        return whole.bitmap();
    }

    ShadowPictures& pictures = ShadowPictures::shared();
    BitmapContext screen { 600, 400 };
    int arrivals = 0;
};

// Item 41, for example, sits at x 10, y 12, is 10 × 10 and turned (41 × 37) % 41 − 20 = −20
// degrees; the turns run from −20 to 20.
TEST_F(ShadowedPageTest, TheFirstPaintOfAThousandItemsReturnsBeforeAnyShadowIsMade)
{
    // 40 × 25 items over the page, turned every which way, each of a size
    // and turn of its own among many, as a big collage has them.
    for (int i = 0; i < 1000; ++i)
        addItem({ (i % 40) * 10.0, (i / 40) * 12.0, 8.0 + i % 3, 9.0 + i % 2 }, (i * 37) % 41 - 20);
    canvas->LayoutShadowView();
    // The background threads held: were the paint to wait for a shadow, it
    // would never return.
    pictures.setSuspended(true);
    // Baseline taken after layout, so only shadows made during the paint would raise it.
    size_t made = pictures.madeCount();
    ViewRenderer::drawWindow(window, screen);
    EXPECT_EQ(pictures.madeCount(), made) << "a shadow was made during the paint";
    EXPECT_GT(pictures.waitingCount(), 0u) << "the shadows were asked for";
    Bitmap first = screen.bitmap();
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << "nothing changes on screen before a shadow arrives";

    pictures.setSuspended(false);
    // Waits until every requested shadow is made and delivered, bounded at 30 seconds.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return pictures.waitingCount() == 0; }, 30s));
    EXPECT_GT(pictures.madeCount(), made);
    EXPECT_GT(arrivals, 0) << "the screen was told";
    std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
    ASSERT_FALSE(dirty.empty()) << "the shadows that arrived ask for a repaint";
    // Clearing first stops pixels from the shadowless paint from surviving the partial repaint, so
    // the whole-paint comparison can be exact.
    for (const Rect& r : dirty)
        screen.clearRect(r);
    ViewRenderer::drawWindow(window, screen, dirty);
    EXPECT_GT(differingPixels(first, screen.bitmap()), 1000) << "the shadows show";
    EXPECT_EQ(differingPixels(screen.bitmap(), wholePaint()), 0) << "as a whole paint shows them";
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty());
}

TEST_F(ShadowedPageTest, AnItemRemovedBeforeItsShadowArrivesLeavesNothingBehind)
{
    addItem({ 100, 100, 80, 60 }, 10);
    addItem({ 250, 100, 80, 60 }, -5);
    canvas->LayoutShadowView();
    pictures.setSuspended(true);
    ViewRenderer::drawWindow(window, screen);
    // Item 0's shadow is still waiting when it goes.
    canvas->removeNodeAndTwinAtIndex(0);
    ASSERT_EQ(canvas->nodes().size(), 1u);
    pictures.setSuspended(false);
    ASSERT_TRUE(MainThread::pumpUntil([&] { return pictures.waitingCount() == 0; }, 10s));
    std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
    for (const Rect& r : dirty)
        screen.clearRect(r);
    ViewRenderer::drawWindow(window, screen, dirty);
    // The reference paints only the remaining item, so any late shadow of the removed one would
    // show as a difference.
    EXPECT_EQ(differingPixels(screen.bitmap(), wholePaint()), 0);
}

}
}
