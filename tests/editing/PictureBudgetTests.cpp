// A page of many items opened, resized or zoomed needs a picture of every
// item at once: the window makes as many as a short paint allows and the
// rest on the frames that follow, and once they are all made it shows what
// one paint making them all shows.

#include <cstdint>
#include <vector>

#include "EditingFixture.h"
#include "platform/core/Clock.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ViewRenderer.h"
#include "support/PixelCompare.h"

namespace montrelle::test {
namespace {

class PictureBudgetTest : public EditingFixture {
protected:
    PictureBudgetTest()
    {
        screen.setImageArrival([] { });
        window.setPictureTimePerPaint(0.008);
        window.onNeedsDisplay = [this] { ++asked; };
        // 20 × 15 items, turned every which way, each with its photo.
        for (int i = 0; i < 300; ++i)
            items.push_back(&addItem({ (i % 20) * 20.0, (i / 20) * 20.0, 15.0 + i % 3, 14.0 + i % 2 }, (i * 37) % 41 - 20));
    }
    ~PictureBudgetTest() override { Clock::setSource({}); }

    // A clock that moves a millisecond each time it is read: a paint runs
    // out of time after a handful of pictures.
    void makeTimePass() { Clock::setSource([this] { return now += 0.001; }); }
    // One that stands still: a paint never runs out of time, as a paint
    // made all pictures before.
    void stopTime() { Clock::setSource([this] { return now; }); }

    size_t itemsWithPictures() const
    {
        size_t count = 0;
        for (SlideCarrierView* item : items)
            count += !item->layer()->screenPicture().pixels.isNull();
        return count;
    }

    // The screen brought up to date the way the host does it: each paint
    // covers what the last look found changed.
    void paintWhatChanged()
    {
        std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
        // The host's surface starts each part afresh.
        for (const Rect& r : dirty)
            screen.clearRect(r);
        ViewRenderer::drawWindow(window, screen, dirty);
    }

    Bitmap paintAllAtOnce()
    {
        stopTime();
        BitmapContext whole(600, 400);
        whole.setImageArrival([] { });
        ViewRenderer::drawView(*container, whole);
        return whole.bitmap();
    }

    double now = 1000;
    BitmapContext screen { 600, 400 };
    std::vector<SlideCarrierView*> items;
    int asked = 0;
};

TEST_F(PictureBudgetTest, APaintMakesWhatItsTimeAllowsAndAsksForTheRestUntilThePageIsWhole)
{
    makeTimePass();
    ViewRenderer::drawWindow(window, screen);
    size_t first = itemsWithPictures();
    EXPECT_GE(first, 1u) << "every paint makes at least one picture";
    EXPECT_LT(first, items.size()) << "the first paint stopped when its time was up";
    EXPECT_GT(asked, 0) << "the window was asked for another frame";
    ASSERT_FALSE(ViewRenderer::dirtyRects(window).empty()) << "the items left wait on screen";

    size_t made = first;
    int paints = 1;
    while (!ViewRenderer::dirtyRects(window).empty() && paints < 400) {
        paintWhatChanged();
        ++paints;
        size_t nowMade = itemsWithPictures();
        ASSERT_GT(nowMade, made) << "paint " << paints << " made no picture";
        made = nowMade;
    }
    EXPECT_EQ(itemsWithPictures(), items.size());
    EXPECT_GT(paints, 2);
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << "a settled page asks for nothing more";
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0) << "the page shows as one paint of it all shows it";
}

TEST_F(PictureBudgetTest, ItemsMovedByAFractionShowTheirFormerPicturesUntilTheirOwnAreMade)
{
    stopTime();
    ViewRenderer::drawWindow(window, screen);
    ASSERT_EQ(itemsWithPictures(), items.size());
    Bitmap before = screen.bitmap();

    // A third of a pixel to the right: no picture serves any more.
    for (SlideCarrierView* item : items)
        item->setFrameOrigin({ item->frame().origin.x + 1.0 / 3, item->frame().origin.y });
    makeTimePass();
    paintWhatChanged();
    Bitmap moved = screen.bitmap();
    // Each item stands where it stood, to the nearest pixel, rather than
    // vanishing: the frame differs from the last only where a new picture
    // was made.
    EXPECT_LT(differingPixels(before, moved), 600 * 400 / 10);

    int paints = 1;
    while (!ViewRenderer::dirtyRects(window).empty() && paints < 400) {
        paintWhatChanged();
        ++paints;
    }
    EXPECT_GT(paints, 2);
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
}

}
}
