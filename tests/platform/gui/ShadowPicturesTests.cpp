// A plain layer's shadow on a screen comes from a picture made in the
// background and shared by the layers that look alike: the paint that asks
// for it leaves the layer out, the arrival repaints it, and it then shows
// as a page drawn for output shows it. A page drawn for output has such
// pictures made on worker threads while it is laid down, with the pixels
// each would have drawn on the spot.

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/Layer.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"
#include "support/PixelCompare.h"

using namespace montrelle;
using montrelle::test::channelDifference;
using montrelle::test::differingPixels;
using montrelle::test::largestDifference;
using namespace std::chrono_literals;

namespace {

// White items with a grey border and a soft shadow on a white page.
struct ShadowedPage {
    std::shared_ptr<View> view = std::make_shared<View>(Rect { 0, 0, 300, 200 });
    std::vector<std::shared_ptr<Layer>> items;

    explicit ShadowedPage(const std::vector<Point>& places)
    {
        const std::shared_ptr<Layer>& root = view->layer();
        root->setBackgroundColor(Color::white());
        for (Point at : places) {
            auto item = std::make_shared<Layer>();
            item->setBounds({ 0, 0, 60, 40 });
            item->setPosition(at);
            item->setBackgroundColor(Color::white());
            item->setBorderColor(Color::rgb(0.5, 0.5, 0.5));
            item->setBorderWidth(3);
            item->setCornerRadius(4);
            item->setShadowOpacity(0.8);
            item->setShadowOffset({ 4, -4 });
            item->setShadowRadius(3);
            root->addSublayer(item);
            items.push_back(item);
        }
    }

    Bitmap paint(bool screen) const
    {
        BitmapContext context(300, 200);
        if (screen)
            context.setImageArrival([] { });
        ViewRenderer::drawView(*view, context);
        return context.bitmap();
    }
};

// The pixel at (x, y) with y counted upward, as the layers place things.
uint32_t at(const Bitmap& bitmap, int x, int y) { return bitmap.row(bitmap.height() - 1 - y)[x]; }

class ShadowPicturesTest : public ::testing::Test {
protected:
    ShadowPictures& pictures = ShadowPictures::shared();
    void TearDown() override { pictures.setSuspended(false); }
    bool waitForPictures() { return MainThread::pumpUntil([&] { return pictures.waitingCount() == 0; }, 10s); }
};

TEST_F(ShadowPicturesTest, TheFirstPaintShowsNoShadowAndTheArrivalRepaintsItAsOutputDrawsIt)
{
    // Placed a little off the pixel grid, as items are.
    ShadowedPage page({ { 80.25, 100.5 }, { 200.25, 100.5 } });
    pictures.setSuspended(true);
    size_t made = pictures.madeCount();
    Bitmap first = page.paint(true);
    EXPECT_EQ(pictures.madeCount(), made) << "no shadow is made while the paint runs";
    EXPECT_EQ(at(first, 112, 78), 0xffffffffu) << "below and right of the item, where its shadow falls, nothing yet";
    EXPECT_EQ(at(first, 51, 100), 0xffffffffu) << "nor its border, which comes with it";

    pictures.setSuspended(false);
    ASSERT_TRUE(waitForPictures());
    EXPECT_EQ(pictures.madeCount(), made + 1) << "the two items look alike: one picture serves both";
    Bitmap later = page.paint(true);
    EXPECT_NE(at(later, 112, 78), 0xffffffffu) << "the shadow once it has arrived";
    EXPECT_NE(at(later, 51, 100), 0xffffffffu) << "and the border";
    EXPECT_EQ(differingPixels(later, page.paint(false)), 0) << "as a page drawn for output shows it";
}

// A string with its shadow, as a text item shows it: its blur is made in
// the background too, and until it is here the string shows without it.
// Blurred on the main thread, two thousand page-sized strings held the
// window for over half a minute.
TEST_F(ShadowPicturesTest, AStringShowsAtOnceAndItsShadowComesFromTheBackground)
{
    struct TextPage : ShadowedPage {
        std::shared_ptr<TextLayer> text = std::make_shared<TextLayer>();
        TextPage(const std::string& words, double shadowOpacity)
            : ShadowedPage({})
        {
            text->setBounds({ 0, 0, 260, 70 });
            text->setPosition({ 150.25, 100.5 });
            text->setString(words);
            text->setFont(Font("Helvetica-Bold", 30));
            text->setFontSize(30);
            text->setForegroundColor(Color::rgb(0.1, 0.2, 0.3));
            text->setWrapped(true);
            text->setShadowOpacity(shadowOpacity);
            text->setShadowOffset({ 4, -4 });
            text->setShadowRadius(2.5); // a shadow no other test has made
            view->layer()->addSublayer(text);
        }
    };
    TextPage page("Shadows come later", 0.8);
    Bitmap output = page.paint(false);
    Bitmap bare = TextPage("Shadows come later", 0).paint(false);
    ASSERT_GT(differingPixels(output, bare), 500) << "the shadow shows in a page drawn for output";

    pictures.setSuspended(true);
    size_t made = pictures.madeCount();
    EXPECT_LE(largestDifference(page.paint(true), bare), 1) << "the string at once, without its shadow";
    EXPECT_EQ(pictures.madeCount(), made) << "no shadow is made while the paint runs";
    pictures.setSuspended(false);
    ASSERT_TRUE(waitForPictures());
    EXPECT_EQ(pictures.madeCount(), made + 1);
    EXPECT_LE(largestDifference(page.paint(true), output), 1) << "once here, as a page drawn for output shows it";

    // A string changed shows as it now reads while its new shadow is made,
    // not as the picture it had.
    pictures.setSuspended(true);
    page.text->setString("Other words");
    EXPECT_LE(largestDifference(page.paint(true), TextPage("Other words", 0).paint(false)), 1);
    pictures.setSuspended(false);
    ASSERT_TRUE(waitForPictures());
    EXPECT_LE(largestDifference(page.paint(true), page.paint(false)), 1);
}

TEST_F(ShadowPicturesTest, ALayerGoneBeforeItsPictureArrivesIsSkipped)
{
    auto page = std::make_unique<ShadowedPage>(std::vector<Point> { { 150, 100 } });
    page->items[0]->setShadowRadius(5); // a picture no other test has made
    pictures.setSuspended(true);
    int arrivals = 0;
    BitmapContext context(300, 200);
    context.setImageArrival([&] { ++arrivals; });
    ViewRenderer::drawView(*page->view, context);
    ASSERT_GT(pictures.waitingCount(), 0u);
    page.reset();
    pictures.setSuspended(false);
    ASSERT_TRUE(waitForPictures());
    EXPECT_EQ(arrivals, 1) << "the surface is still told, once";
}

// A page in a window of its own, painted whole as the screen paints it.
struct ShadowedWindow {
    ShadowedPage page;
    Window window { { 300, 200 } };

    explicit ShadowedWindow(const std::vector<Point>& places, double shadowRadius)
        : page(places)
    {
        for (const auto& item : page.items)
            item->setShadowRadius(shadowRadius);
        window.setContentView(page.view);
    }

    Bitmap paint()
    {
        BitmapContext screen(300, 200);
        screen.setImageArrival([] { });
        ViewRenderer::drawWindow(window, screen);
        return screen.bitmap();
    }
};

int inked(const Bitmap& b)
{
    int count = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            count += at(b, x, y) != 0xffffffffu;
    return count;
}

// An item gliding or turning asks for a new picture at every frame: the
// pictures of the frames gone by are never made, and until the one for
// where it is now arrives, the picture it had stands in, where it is now.
TEST_F(ShadowPicturesTest, AGlidingItemShowsItsFormerPictureAndHasOnlyItsLatestMade)
{
    // A shadow no other test has made.
    ShadowedWindow shown({ { 150.25, 100.5 } }, 6);
    Layer& item = *shown.page.items[0];
    shown.paint();
    ASSERT_TRUE(waitForPictures());
    int whole = inked(shown.paint());
    ASSERT_GT(whole, 1000);

    pictures.setSuspended(true);
    size_t made = pictures.madeCount();
    Layer::Placement from = item.placement();
    item.setAffineTransform(AffineTransform::rotationDegrees(12));
    item.glideFrom(from, Clock::now(), 60);
    Bitmap turning;
    for (int frame = 0; frame < 12; ++frame) {
        std::this_thread::sleep_for(5ms);
        turning = shown.paint();
        EXPECT_GT(inked(turning), whole * 9 / 10) << "the item vanished while gliding, at frame " << frame;
    }
    EXPECT_EQ(pictures.waitingCount(), 1u) << "only the latest frame waits";
    EXPECT_NE(at(turning, 150 + 28, 100), 0xffffffffu) << "the former picture stands in where the item is now";

    item.removeAllAnimations();
    shown.paint();
    pictures.setSuspended(false);
    ASSERT_TRUE(waitForPictures());
    EXPECT_FALSE(MainThread::pumpUntil([&] { return pictures.madeCount() > made + 1; }, 200ms))
        << "pictures were made for frames gone by";
    EXPECT_EQ(pictures.madeCount(), made + 1);
    // Once here, the item shows as in a window where it stood so all along.
    ShadowedWindow turned({ { 150.25, 100.5 } }, 6);
    turned.page.items[0]->setAffineTransform(AffineTransform::rotationDegrees(12));
    EXPECT_EQ(differingPixels(shown.paint(), turned.paint()), 0);
}

// Items that glide in before any picture of theirs was made (the cells of
// a new page) show without their shadows, rather than not at all until
// they stop.
TEST_F(ShadowPicturesTest, AnItemGlidingInBeforeItsFirstPictureShowsWithoutItsShadow)
{
    // A shadow no other test has made.
    ShadowedWindow page({ { 150.25, 100.5 } }, 8);
    Layer& item = *page.page.items[0];
    pictures.setSuspended(true);
    item.glideFrom({ { 100, 100 }, -20 }, Clock::now(), 60);
    Bitmap screen = page.paint();
    Layer::Placement seen = item.presentedPlacement(Clock::now());
    EXPECT_NE(at(screen, int(seen.centre.x), int(seen.centre.y) + 18), 0xffffffffu) << "its border shows";
    EXPECT_EQ(at(screen, int(seen.centre.x) + 36, int(seen.centre.y) - 26), 0xffffffffu) << "its shadow not yet";

    // Standing still, an item shows nothing until its picture is here, as
    // a page opening shows its items' borders and shadows a moment after
    // their photos.
    ShadowedWindow still({ { 150.25, 100.5 } }, 9);
    EXPECT_EQ(inked(still.paint()), 0);
}

// What quitting does: work waiting and under way while the threads stop,
// and pictures finished as they stop, handed to a main thread that runs
// them after the pictures' keeper is gone.
TEST(ShadowPictures, StoppingWithWorkWaitingAndUnderWayEndsCleanly)
{
    ShadowedPage page({ { 80, 100 } });
    Layer& item = *page.items[0];
    auto ask = [&](ShadowPictures& pictures, double radius) {
        item.setShadowRadius(radius);
        Size shift;
        auto recipe = ShadowPictures::recipeFor(item, AffineTransform::translation(50, 80), {}, shift);
        bool waiting = false;
        EXPECT_TRUE(pictures.pictureFor(recipe, item, [] { }, waiting).isNull());
        EXPECT_TRUE(waiting);
    };
    {
        ShadowPictures gone(2);
        for (int radius = 1; radius <= 40; ++radius)
            ask(gone, radius);
    }
    MainThread::pump();

    ShadowPictures stopped(2);
    stopped.setSuspended(true);
    for (int radius = 1; radius <= 40; ++radius)
        ask(stopped, radius);
    stopped.setSuspended(false);
    stopped.shutDown();
    MainThread::pump();
    size_t made = stopped.madeCount();
    EXPECT_LT(made, 40u) << "work not begun is dropped";
    ask(stopped, 50);
    EXPECT_FALSE(MainThread::pumpUntil([&] { return stopped.madeCount() > made; }, 100ms)) << "nothing runs once stopped";
}

// Items that differ (so that each has a picture of its own, made ahead)
// drawn on one page for output, against each drawn alone, where nothing
// else reaches: the same pixels, but for a step of rounding where an edge
// is smoothed.
TEST(ShadowPictureBatch, APageDrawnForOutputHasThePixelsOfEachItemDrawnOnTheSpot)
{
    std::vector<Point> places { { 60.25, 60.5 }, { 150.5, 60 }, { 240, 60.75 }, { 60, 150 }, { 150.75, 150.25 } };
    ShadowedPage whole(places);
    for (size_t i = 0; i < places.size(); ++i)
        whole.items[i]->setShadowRadius(1.0 + double(i));
    Bitmap page = whole.paint(false);
    for (size_t i = 0; i < places.size(); ++i) {
        ShadowedPage alone({ places[i] });
        alone.items[0]->setShadowRadius(1.0 + double(i));
        Bitmap one = alone.paint(false);
        // The item's cell: a 90 × 90 square around it, clear of the others'
        // shadows.
        int most = 0;
        for (int y = int(places[i].y) - 45; y < int(places[i].y) + 45; ++y)
            for (int x = int(places[i].x) - 45; x < int(places[i].x) + 45; ++x)
                most = std::max(most, channelDifference(at(page, x, y), at(one, x, y)));
        EXPECT_LE(most, 1) << "item " << i;
        EXPECT_NE(at(page, int(places[i].x) + 32, int(places[i].y) - 22), 0xffffffffu) << "its shadow shows, item " << i;
    }
}

// At a print's scale a shadow's blur is worked out on a coarse grid; drawn
// for output, the item's coverage is drawn straight onto that grid instead
// of the item's full-size picture being averaged down, and the shadow is
// laid down only where the item's fill does not hide it. Turned items at
// odd places, their shadows as wide as the scale makes them, one of them
// seen through, against each drawn alone on the spot.
TEST(ShadowPictureBatch, AWideShadowDrawnForOutputIsTheOneDrawnOnTheSpot)
{
    constexpr double kScale = 4;
    std::vector<Point> places { { 80.4, 70.7 }, { 210.3, 120.1 } };
    auto paint = [&](const ShadowedPage& page) {
        BitmapContext context(int(300 * kScale), int(200 * kScale));
        context.scaleCTM(kScale, kScale);
        ViewRenderer::drawView(*page.view, context);
        return context.bitmap();
    };
    auto dress = [](Layer& item, size_t i) {
        item.setAffineTransform(AffineTransform::rotationDegrees(8.0 + 5.0 * double(i)));
        item.setShadowRadius(6.0 + double(i));
        item.setShadowOffset({ 5, -6 });
        // The second lets its shadow show through.
        if (i == 1)
            item.setBackgroundColor(Color::white().withAlpha(0.5));
    };
    ShadowedPage whole(places);
    for (size_t i = 0; i < places.size(); ++i)
        dress(*whole.items[i], i);
    Bitmap page = paint(whole);
    for (size_t i = 0; i < places.size(); ++i) {
        ShadowedPage alone({ places[i] });
        dress(*alone.items[0], i);
        Bitmap one = paint(alone);
        int most = 0, shadowed = 0;
        // The item's half of the page, where the other's shadow does not reach.
        for (int y = 0; y < one.height(); ++y)
            for (int x = i == 0 ? 0 : one.width() / 2; x < (i == 0 ? one.width() / 2 : one.width()); ++x) {
                most = std::max(most, channelDifference(page.row(y)[x], one.row(y)[x]));
                shadowed += one.row(y)[x] != 0xffffffffu;
            }
        // The grid lies a little differently under the two: a few steps of
        // a shade in the fade (a picture of the item made apart and laid
        // down at full size differs by up to 26 here).
        EXPECT_LE(most, 3) << "item " << i;
        EXPECT_GT(shadowed, 40000) << "the item and its wide shadow, item " << i;
    }
}

TEST(ShadowPictureBatch, PicturesAreSharedTakenInAnyOrderAndGoWithTheirLastLayer)
{
    ShadowedPage page({ { 80.25, 100.5 } });
    Layer& item = *page.items[0];
    auto recipe = [&](double radius) {
        item.setShadowRadius(radius);
        Size shift;
        return ShadowPictures::recipeFor(item, AffineTransform::translation(50.25, 80.5), {}, shift);
    };
    ShadowPictureBatch batch;
    // Twelve pictures, the first used by two layers.
    batch.add(recipe(1));
    for (int radius = 1; radius <= 12; ++radius)
        batch.add(recipe(radius));
    EXPECT_EQ(batch.size(), 12u);
    EXPECT_TRUE(batch.take(recipe(1)).isNull()) << "nothing is handed out before the work starts";
    batch.start(2);

    // The last first: the workers, a few ahead of what is taken, reach it.
    Bitmap last = batch.take(recipe(12));
    EXPECT_EQ(differingPixels(last, ShadowPictures::make(recipe(12))), 0);
    Bitmap first = batch.take(recipe(1));
    Bitmap again = batch.take(recipe(1));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.data(), again.data()) << "one picture for both layers";
    EXPECT_EQ(differingPixels(first, ShadowPictures::make(recipe(1))), 0);
    EXPECT_TRUE(batch.take(recipe(1)).isNull()) << "gone once both have taken it";
    EXPECT_TRUE(batch.take(recipe(30)).isNull()) << "a recipe never added";
    // The batch ends with pictures not taken and work under way.
}

}

// A page drawn for output in two bands, top then bottom, keeping the
// pictures that reach the next band: the item across their edge is made
// once and kept for the lower band only, and the page has the pixels of
// the page drawn whole (the band's edge may round a smoothed edge by a
// step).
TEST(ShadowPictureStore, AnItemAcrossTwoBandsIsMadeOnceAndDrawnAsOnTheWholePage)
{
    // Across the edge at y = 100, above it, below it.
    ShadowedPage page({ { 150, 100 }, { 60, 160 }, { 240, 40 } });
    Bitmap whole = page.paint(false);
    BitmapContext banded(300, 200);
    ShadowPictureStore kept;
    size_t keptAfter[2] = {};
    for (int band = 0; band < 2; ++band) {
        Rect area { 0, band == 0 ? 100.0 : 0.0, 300, 100 };
        banded.saveGState();
        banded.clipToRect(area);
        ViewRenderer::drawView(*page.view, banded, area, &kept);
        banded.restoreGState();
        keptAfter[band] = kept.size();
    }
    EXPECT_EQ(keptAfter[0], 1u) << "the item across the edge, for the lower band";
    EXPECT_EQ(keptAfter[1], 0u) << "nothing reaches further down";
    EXPECT_LE(largestDifference(banded.bitmap(), whole), 1);
}
