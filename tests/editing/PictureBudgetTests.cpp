// A page of many items opened, resized or zoomed needs a picture of every
// item at once: the window makes as many as a short paint allows and the
// rest on the frames that follow, and once they are all made it shows what
// one paint making them all shows.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "EditingFixture.h"
#include "platform/core/Clock.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/ViewRenderer.h"
#include "support/PixelCompare.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

// The window on a screen, painted as the host paints it.
class ScreenPaintFixture : public EditingFixture {
protected:
    ScreenPaintFixture()
    {
        screen.setImageArrival([] { });
        window.setPictureTimePerPaint(0.008);
        window.onNeedsDisplay = [this] { ++asked; };
    }
    ~ScreenPaintFixture() override { Clock::setSource({}); }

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
    void paintWhatChanged() { paint(ViewRenderer::dirtyRects(window)); }
    void paint(const std::vector<Rect>& dirty)
    {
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

    // Pixels of the items' green photos.
    static int photoPixels(const Bitmap& picture)
    {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                uint32_t p = picture.row(y)[x];
                int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff;
                count += g > 150 && r < 60;
            }
        return count;
    }

    // Paints as the host does until nothing asks for more: how many paints.
    int paintUntilSettled(int most)
    {
        int paints = 0;
        for (std::vector<Rect> dirty = ViewRenderer::dirtyRects(window); !dirty.empty() && paints < most;
             dirty = ViewRenderer::dirtyRects(window)) {
            paint(dirty);
            ++paints;
        }
        return paints;
    }

    double now = 1000;
    BitmapContext screen { 600, 400 };
    std::vector<SlideCarrierView*> items;
    int asked = 0;
};

class PictureBudgetTest : public ScreenPaintFixture {
protected:
    PictureBudgetTest()
    {
        // 20 × 15 items, turned every which way, each with its photo.
        for (int i = 0; i < 300; ++i)
            items.push_back(&addItem({ (i % 20) * 20.0, (i / 20) * 20.0, 15.0 + i % 3, 14.0 + i % 2 }, (i * 37) % 41 - 20));
    }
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

// A view behind the items that takes 20 ms of the clock to draw: the walk
// of every paint outlasts the frame's time for pictures.
class SlowView : public View {
public:
    SlowView(const Rect& frame, double& now)
        : View(frame)
        , m_now(now)
    {
    }
    void drawRect(GraphicsContext&, const Rect&) override { m_now += 0.02; }

private:
    double& m_now;
};

TEST_F(PictureBudgetTest, APaintWhoseWalkOutlastsTheFrameStillMakesPicturesForAsLongAsItWalks)
{
    auto slow = std::make_shared<SlowView>(Rect { 0, 0, 600, 400 }, now);
    container->addSubview(slow, View::Ordering::Below, nullptr);
    makeTimePass();
    ViewRenderer::drawWindow(window, screen);
    // Each picture costs about 3 ms of this clock and each walk 20 ms: a
    // paint making one picture would take 300 paints, one giving its
    // pictures as long as its walk about 300 / 7.
    int paints = 1 + paintUntilSettled(400);
    EXPECT_EQ(itemsWithPictures(), items.size());
    EXPECT_LE(paints, 75) << "the paints until the page is whole follow the pictures' time, not the item count";
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty());
    slow->removeFromSuperview();
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
}

TEST_F(PictureBudgetTest, APageEnlargedShowsEachItemsFormerPictureScaledUntilItsOwnIsMade)
{
    stopTime();
    ViewRenderer::drawWindow(window, screen);
    ASSERT_EQ(itemsWithPictures(), items.size());

    // The page fitted into a larger window, as the window does it: the
    // canvas's frame grows while its bounds stay, so every item shows a
    // fifth larger and no picture made before serves.
    canvas->setFrame({ kCanvasOrigin, Size { 480, 360 } });
    canvas->setBoundsSize({ 400, 300 });
    makeTimePass();
    paintWhatChanged();
    ASSERT_FALSE(ViewRenderer::dirtyRects(window).empty()) << "most items wait for their pictures";
    Bitmap first = screen.bitmap();
    Bitmap whole = paintAllAtOnce();
    // Each photo shows at once, its former picture scaled, rather than a
    // blank until its own picture comes.
    EXPECT_GT(photoPixels(first), photoPixels(whole) * 9 / 10);

    makeTimePass();
    paintUntilSettled(400);
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
}

// Twelve turned photo items with a red border band and a shadow, well
// apart, in a window enlarged as the user enlarges it.
class EnlargedWindowTest : public ScreenPaintFixture {
protected:
    EnlargedWindowTest()
    {
        canvas->appearance().isBorder = true;
        canvas->appearance().isShadow = true;
        canvas->appearance().nbordwidth = 3;
        canvas->appearance().shadowcolor = Color::rgb(1, 0, 0);
        for (int i = 0; i < 12; ++i)
            items.push_back(&addItem({ (i % 4) * 95.0 + 15, (i / 4) * 95.0 + 15, 60, 45 }, (i * 37) % 41 - 20));
        canvas->LayoutShadowView();
        // The bands glide to their items: past that.
        now += 10;
    }
    ~EnlargedWindowTest() override { ShadowPictures::shared().setSuspended(false); }

    // The screen's pixel at a point of an item's own coordinates.
    uint32_t pixelOf(const SlideCarrierView& item, Point p)
    {
        Point w = item.convertPointToView(p, nullptr);
        const Bitmap& shown = screen.bitmap();
        return shown.row(shown.height() - 1 - int(std::floor(w.y)))[int(std::floor(w.x))];
    }
    static bool red(uint32_t p) { return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 80; }
    static bool green(uint32_t p) { return ((p >> 8) & 0xff) > 150 && ((p >> 16) & 0xff) < 60; }

    // Each item shows its photo in the middle and its border band, half
    // its width out from each side's middle.
    void expectEveryItemWhole(int frame)
    {
        for (size_t i = 0; i < items.size(); ++i) {
            const SlideCarrierView& item = *items[i];
            Size s = item.bounds().size;
            EXPECT_TRUE(green(pixelOf(item, { s.width / 2, s.height / 2 }))) << "item " << i << "'s photo, frame " << frame;
            for (Point band : { Point { s.width / 2, -1.5 }, Point { s.width / 2, s.height + 1.5 }, Point { -1.5, s.height / 2 },
                     Point { s.width + 1.5, s.height / 2 } })
                EXPECT_TRUE(red(pixelOf(item, band))) << "item " << i << "'s border at (" << band.x << ", " << band.y
                                                      << "), frame " << frame;
        }
    }
};

TEST_F(EnlargedWindowTest, EveryFrameShowsEachItemWithItsBorderInPlace)
{
    stopTime();
    ViewRenderer::drawWindow(window, screen);
    ASSERT_TRUE(MainThread::pumpUntil([] { return ShadowPictures::shared().waitingCount() == 0; }, std::chrono::seconds(10)));
    paintUntilSettled(20);
    expectEveryItemWhole(0);

    // The page fitted into a larger window as the window fits it (the
    // canvas's frame grows by a fifth, its bounds stay), the borders' and
    // shadows' new pictures held back for a few frames and then let come,
    // and every frame painted with the time for a handful of pictures.
    ShadowPictures::shared().setSuspended(true);
    canvas->setFrame({ kCanvasOrigin, Size { 480, 360 } });
    canvas->setBoundsSize({ 400, 300 });
    canvas->LayoutShadowView();
    int frame = 1;
    for (; frame < 200 && (frame < 5 || !ViewRenderer::dirtyRects(window).empty()); ++frame) {
        if (frame == 5)
            ShadowPictures::shared().setSuspended(false);
        makeTimePass();
        paintWhatChanged();
        expectEveryItemWhole(frame);
        if (HasFailure())
            return;
        MainThread::pumpUntil([] { return ShadowPictures::shared().waitingCount() == 0; }, std::chrono::milliseconds(20));
    }
    EXPECT_LT(frame, 200) << "the window never settled";
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
}

// Twelve photos, each larger than the cell an undone change gives it back:
// the page put back at once, as Undo and Redo put it, without a glide.
class PagePutBackTest : public ScreenPaintFixture {
protected:
    PagePutBackTest()
    {
        for (int i = 0; i < 12; ++i)
            items.push_back(&addItem({ (i % 4) * 95.0 + 5, (i / 4) * 95.0 + 5, 90, 90 }));
    }
};

TEST_F(PagePutBackTest, ItemsPutBackSmallerLeaveNothingOfTheirFormerPicturesOnScreen)
{
    stopTime();
    ViewRenderer::drawWindow(window, screen);
    ASSERT_EQ(itemsWithPictures(), items.size());

    // Each item a third narrower and moved, its photo with it: the former
    // pictures, larger than the items now, stand in for those a short
    // paint has no time to make, and where they reach past an item the
    // frames that follow must paint over them.
    for (size_t i = 0; i < items.size(); ++i) {
        SlideCarrierView& item = *items[i];
        item.setFrame({ item.frame().x() + 12 + double(i % 3), item.frame().y() + 7, 60, 70 });
        item.imageView()->setFrame({ 0, 0, 60, 70 });
    }
    makeTimePass();
    paintWhatChanged();
    ASSERT_FALSE(ViewRenderer::dirtyRects(window).empty()) << "the paint made every picture: nothing stood in";
    makeTimePass();
    paintUntilSettled(100);
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty());
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0) << "parts of former pictures stay on screen";
}

// One photo item heaped 40 times at one frame, as a page pasted into
// itself: a picture of each would be 40 pictures of the same size.
class HeapedPageTest : public ScreenPaintFixture {
protected:
    HeapedPageTest()
    {
        for (int i = 0; i < 40; ++i)
            items.push_back(&addItem({ 100, 80, 120, 90 }, -7));
        stopTime();
    }

    double keptBytes() const
    {
        double bytes = 0;
        for (SlideCarrierView* item : items) {
            const Bitmap& pixels = item->layer()->screenPicture().pixels;
            bytes += 4.0 * pixels.width() * pixels.height();
        }
        return bytes;
    }

    std::vector<const uint32_t*> pictures() const
    {
        std::vector<const uint32_t*> rows;
        for (SlideCarrierView* item : items) {
            const Bitmap& pixels = item->layer()->screenPicture().pixels;
            rows.push_back(pixels.isNull() ? nullptr : pixels.row(0));
        }
        return rows;
    }
};

TEST_F(HeapedPageTest, PicturesStayUnderTheWindowsCeilingAndAreNotMadeAgainOnceThePageSettles)
{
    ViewRenderer::drawWindow(window, screen);
    ASSERT_EQ(itemsWithPictures(), items.size());
    double each = keptBytes() / double(items.size());

    // Room for ten: the first ten drawn keep theirs, the rest are drawn
    // straight.
    window.setMostPictureBytes(10.5 * each);
    window.setNeedsDisplay();
    paintUntilSettled(50);
    EXPECT_EQ(itemsWithPictures(), 10u);
    EXPECT_LE(keptBytes(), window.mostPictureBytes());
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(!items[i]->layer()->screenPicture().pixels.isNull(), i < 10) << "item " << i;
    std::vector<const uint32_t*> kept = pictures();
    Bitmap shown = screen.bitmap();
    EXPECT_EQ(differingPixels(shown, paintAllAtOnce()), 0) << "the items drawn straight show as their pictures would";
    stopTime();

    // Whole paints and a change to the top item: the others keep the very
    // pictures they had, and those without stay without.
    for (int round = 0; round < 3; ++round) {
        window.setNeedsDisplay();
        paintUntilSettled(50);
    }
    items.back()->layer()->setNeedsDisplay();
    EXPECT_LE(paintUntilSettled(50), 2);
    EXPECT_EQ(pictures(), kept);
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << "nothing asks for another paint";
}

// Where the top copy's opaque picture covers the others, a paint lays only
// what shows of them; whatever changes below it or of it, the window shows
// what a whole paint shows.
TEST_F(HeapedPageTest, CopiesUnderAnOpaqueCopyShowEveryChangeAsAWholePaint)
{
    paintUntilSettled(50);
    ASSERT_FALSE(items.back()->layer()->screenPicture().opaque.isEmpty()) << "the top copy's photo covers its middle";
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
    stopTime();
    std::vector<std::function<void()>> changes {
        [&] { window.setNeedsDisplay(); },
        // One below peeks out, another changes within what the top covers.
        [&] { items[5]->setFrameOrigin({ 112, 80 }); },
        [&] { items[10]->imageView()->setImage(solidImage(40, 30, Color::rgb(0, 0, 1))); },
        // The top one moves a little by whole pixels: its picture is laid
        // again shifted, and a paint after that must not take it as still
        // covering where it was (the copies beneath showed a hole there).
        [&] { items.back()->setFrameOrigin({ 130, 100 }); },
        [&] { window.setNeedsDisplay(); },
        // The top one goes aside, turns, then hides: all below show again.
        [&] { items.back()->setFrameOrigin({ 300, 200 }); },
        [&] { items.back()->setFrameOrigin({ 100, 80 }); },
        [&] { items.back()->setFrameCenterRotation(30); },
        [&] { items.back()->setHidden(true); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        paintUntilSettled(50);
        EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0) << "after change " << i;
    }
    // A paint of a part across the heap's edge.
    paint({ { 90, 70, 40, 40 } });
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
}

// The same heap on a page whose items have borders: each copy's opaque
// border band covers every copy beneath it, which is then not drawn at
// all, on screen or in a drawing for output; what peeks out of it is.
class BorderedHeapTest : public HeapedPageTest {
protected:
    BorderedHeapTest()
    {
        canvas->appearance().isBorder = true;
        canvas->appearance().isShadow = false;
        canvas->appearance().nbordwidth = 6;
        canvas->LayoutShadowView();
        // The bands glide to their items: past that.
        now += 10;
    }

    // The copies shown that made a picture of their own: those drawn.
    std::vector<size_t> drawn() const
    {
        std::vector<size_t> copies;
        for (size_t i = 0; i < items.size(); ++i)
            if (!items[i]->isHidden() && !items[i]->layer()->screenPicture().pixels.isNull())
                copies.push_back(i);
        return copies;
    }
};

TEST_F(BorderedHeapTest, CopiesUnderAnotherCopysBandAreNotDrawnAndShowAgainOnceAnythingOfThemShows)
{
    const size_t top = items.size() - 1;
    const Point home = items[5]->frame().origin;
    paintUntilSettled(50);
    EXPECT_EQ(drawn(), std::vector<size_t> { top }) << "only the top copy is drawn";
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
    stopTime();

    struct Case {
        const char* change;
        std::function<void()> make;
        std::vector<size_t> drawn;
    };
    std::vector<Case> cases {
        { "a covered copy changes within the band above it", [&] { items[10]->imageView()->setImage(solidImage(40, 30, Color::rgb(0, 0, 1))); },
            { top } },
        { "a covered copy moves out from under it", [&] { items[5]->setFrameOrigin({ home.x + 12, home.y }); }, { 5, top } },
        { "it moves back", [&] { items[5]->setFrameOrigin(home); }, { top } },
        // Turned with its band, the top copy leaves the corners of the one
        // beneath bare; that one covers all the others.
        { "the top copy turns", [&] { items[top]->setFrameCenterRotation(30); }, { top - 1, top } },
        { "the top copy goes with its band",
            [&] {
                items[top]->setHidden(true);
                canvas->nodesShadow()[top]->rootView()->getShadowLayer()->setHidden(true);
            },
            { top - 1 } },
    };
    for (const Case& c : cases) {
        c.make();
        // The bands follow their items, as after every edit.
        canvas->LayoutShadowView();
        now += 10;
        EXPECT_LE(paintUntilSettled(50), 3) << c.change;
        EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << c.change << ": nothing asks for another paint";
        EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0) << c.change;
        EXPECT_EQ(drawn(), c.drawn) << c.change;
    }
    // Drawn for output (an export), the heap is the one the screen shows.
    BitmapContext output(600, 400);
    ViewRenderer::drawView(*container, output);
    EXPECT_EQ(differingPixels(screen.bitmap(), output.bitmap()), 0);
}

// A paint of part of the window passes by the items outside it without
// looking at them again; what changes anywhere afterwards, however deep in
// an item, is still found and painted.
TEST_F(PictureBudgetTest, ItemsPassedByInAPaintOfAPartStillShowEveryLaterChange)
{
    stopTime();
    ViewRenderer::drawWindow(window, screen);
    ASSERT_TRUE(ViewRenderer::dirtyRects(window).empty());
    // A small part, then the items' own changes, one at a time.
    paint({ { 100, 100, 30, 30 } });
    items[3]->setFrameOrigin({ 380, 250 });
    EXPECT_LE(paintUntilSettled(10), 2);
    items[40]->setHidden(true);
    EXPECT_LE(paintUntilSettled(10), 2);
    items[41]->setFrameCenterRotation(45);
    EXPECT_LE(paintUntilSettled(10), 2);
    // Inside an item: its photo's own layer.
    items[200]->subviews().front()->layer()->setBackgroundColor(Color::rgb(1, 0, 0));
    EXPECT_FALSE(ViewRenderer::dirtyRects(window).empty()) << "a change deep inside an item";
    EXPECT_LE(paintUntilSettled(10), 2);
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0);
}

// A photo read from its file comes after the paint that asked for it: the
// item showing it is painted again, and nothing else. Painting the whole
// window for each arrival drew every item of a page of thousands again,
// photo after photo.
TEST_F(PictureBudgetTest, APhotoThatArrivesRepaintsOnlyTheItemShowingIt)
{
    using namespace std::chrono_literals;
    TemporaryFolder folder("montrelle-arrival");
    std::string path = folder.file("red.png");
    BitmapContext red(64, 48);
    red.setFillColor(Color::rgb(1, 0, 0));
    red.fillRect({ 0, 0, 64, 48 });
    ASSERT_FALSE(ImageFile::writePNG(red.bitmap(), path).isError());
    auto image = Image::fromFile(path);
    ASSERT_FALSE(image.isError());
    SlideCarrierView& item = *items[150];
    item.imageView()->setImage(*image);
    int wholeWindowAsked = 0;
    screen.setImageArrival([&] { ++wholeWindowAsked; });
    stopTime();
    ViewRenderer::drawWindow(window, screen);
    ASSERT_TRUE(ViewRenderer::dirtyRects(window).empty()) << "every picture made in the first paint";

    int before = asked;
    ASSERT_TRUE(MainThread::pumpUntil([&] { return asked > before; }, 10s)) << "the photo never arrived";
    EXPECT_EQ(wholeWindowAsked, 0) << "the whole window was asked to repaint";
    std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
    ASSERT_FALSE(dirty.empty());
    // The item stands in about 17 × 15 points; turned, with its border and
    // shadow, in a box of a few dozen.
    Rect around = dirty.front();
    for (const Rect& r : dirty)
        around = around.united(r);
    EXPECT_LT(around.width() * around.height(), 60.0 * 60.0) << "more than the item was painted again";
    EXPECT_LE(paintUntilSettled(10), 2);
    EXPECT_EQ(differingPixels(screen.bitmap(), paintAllAtOnce()), 0) << "the photo shows as a whole paint shows it";
}
}
}
