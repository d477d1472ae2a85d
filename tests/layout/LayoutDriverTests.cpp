#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/LayoutFakes.h"
#include "layout/LayoutDriver.h"
#include "layout/LayoutNumbers.h"
#include "layout/LayoutValue.h"
#include "platform/archive/UserDefaults.h"

using namespace montrelle;
using namespace montrelle::test;

namespace {

using namespace montrelle::layoutvalue;

}

TEST(LayoutPass, NoItemsOrNoStrategy)
{
    FakeCanvas empty;
    LayoutDriver::layoutSubviews(empty);
    EXPECT_EQ(empty.decorationPasses, 0);

    for (int64_t value : { int64_t { 6 }, int64_t { 7 }, int64_t { -1 } }) {
        FakeCanvas canvas;
        useLayout(3);
        UserDefaults::standard().setInteger(value, "layout");
        canvas.addPhoto({ 1600, 1200 });
        canvas.addText();
        LayoutDriver::layoutSubviews(canvas);
        EXPECT_TRUE(canvas.item(0).untouched() && canvas.item(1).untouched()) << value;
        EXPECT_EQ(canvas.photo(0).rect(), Rect(0, 0, 100, 100));
        EXPECT_EQ(canvas.decorationPasses, 1);
    }
}

TEST(LayoutPass, FreeLayoutsSizeItemsByTheirShareOfThePage)
{
    struct Case {
        int totalView;
        Size photo;
        Size item;
    };
    const Case cases[] = {
        { 4, { 1600, 1200 }, { 218, 164 } },
        { 10, { 1200, 1600 }, { 146, 195 } },
        { 30, { 500, 500 }, { 113, 113 } },
        { 29, { 500, 500 }, { 99, 99 } },
    };
    for (const Case& c : cases) {
        Size size;
        ASSERT_TRUE(LayoutDriver::freeLayoutSize({ 800, 600 }, c.totalView, c.photo, size));
        EXPECT_EQ(size, c.item) << c.totalView;
    }
    Size untouched { 7, 7 };
    EXPECT_FALSE(LayoutDriver::freeLayoutSize({ 800, 600 }, 0, { 100, 100 }, untouched));
    EXPECT_FALSE(LayoutDriver::freeLayoutSize({ 800, 600 }, 4, { 0, 100 }, untouched));
    EXPECT_FALSE(LayoutDriver::freeLayoutSize({ 800, 600 }, 4, { 100, NAN }, untouched));
    EXPECT_EQ(untouched, (Size { 7, 7 }));
}

TEST(LayoutPass, FreeStyleFitsPhotosOnlyWhileItsFrameListIsEmpty)
{
    for (bool recorded : { false, true }) {
        ScriptedDraws draws;
        FakeCanvas canvas;
        useLayout(kFreeStyle);
        canvas.totalView = 4;
        canvas.addPhoto({ 1600, 1200 });
        FakeItemView& text = canvas.addText();
        canvas.photo(0).setRect({ 3, 4, 50, 60 });
        if (recorded)
            LayoutDriver::getScatterRects(canvas);
        LayoutDriver::layoutSubviews(canvas);
        EXPECT_EQ(canvas.item(0).frame().size, (Size { 218, 164 }));
        EXPECT_EQ(canvas.photo(0).rect(), recorded ? Rect(3, 4, 50, 60) : Rect(0, 0, 218, 164));
        EXPECT_TRUE(text.untouched());
        // Reseeded with the whole seconds of the clock before the strategy.
        EXPECT_EQ(draws.source().seeds, (std::vector<uint32_t> { 1765000000u }));
    }
}

TEST(LayoutPass, RingLayoutsAlwaysFitAndRepeatWithinOneSecond)
{
    for (int value : { kCircular, kHeart }) {
        Clock::setSource([] { return 1765000000.2; });
        auto old = Random::setSource(std::make_unique<SystemRandomSource>());
        std::vector<Rect> first;
        for (int pass = 0; pass < 2; ++pass) {
            FakeCanvas canvas({ 0, 0, 1000, 800 });
            useLayout(value);
            canvas.totalView = 6;
            for (int i = 0; i < 6; ++i)
                canvas.addPhoto({ 1200, 1600 });
            LayoutDriver::layoutSubviews(canvas);
            EXPECT_EQ(canvas.photo(0).size, (Size { 1200, 1600 }));
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(canvas.photo(i).rect().y(), 0) << value;
                if (pass == 0)
                    first.push_back(canvas.item(i).frame());
                else
                    EXPECT_EQ(canvas.item(i).frame(), first[static_cast<size_t>(i)]) << value;
            }
        }
        Random::setSource(std::move(old));
        Clock::setSource({});
    }
}

// A photo the user turned inside its cell keeps its turn on every layout
// and lies on its item, centred: a frame set as if it stood upright turned
// about the frame's new origin and put the photo beside its item. Turned a
// quarter, the free layouts give the item the photo's shape as it shows,
// and the photo fills it; in a cell it covers the cell.
TEST(LayoutPass, ATurnedPhotoKeepsItsTurnAndLiesOnItsItemOnEveryLayout)
{
    const int layouts[] = { kClassic, kGrid, kFocus, kFreeStyle, kCircular, kHeart };
    const double turns[] = { 90, -90, 270, 180, 12.7 };
    for (int layout : layouts) {
        for (double turn : turns) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", turned " << turn);
            ScriptedDraws draws({ 100, 50, 7, 3 });
            FakeCanvas canvas({ 0, 0, 1000, 800 });
            useLayout(layout);
            canvas.totalView = 4;
            canvas.rows = 2;
            canvas.cols = 2;
            canvas.change = 1;
            for (int i = 0; i < 4; ++i)
                canvas.addPhoto({ 1600, 1200 }, { 10, 20, 400, 300 });
            View& photo = canvas.photo(0).view();
            photo.setFrameCenterRotation(turn);
            LayoutDriver::layoutSubviews(canvas);

            EXPECT_EQ(photo.frameRotation(), turn);
            Size item = canvas.item(0).frame().size;
            Rect shown = photo.transformToSuperview().apply(photo.bounds());
            EXPECT_NEAR(shown.midX(), item.width / 2, 1e-6);
            EXPECT_NEAR(shown.midY(), item.height / 2, 1e-6);
            if (turn == 12.7)
                continue;
            // Covered, on the side the photo is cut along at least.
            EXPECT_LE(shown.minX(), 1e-6);
            EXPECT_LE(shown.minY(), 1e-6);
            EXPECT_GE(shown.maxX(), item.width - 1e-6);
            EXPECT_GE(shown.maxY(), item.height - 1e-6);
            bool sideways = turn != 180;
            EXPECT_NEAR(shown.width() / shown.height(), sideways ? 0.75 : 4.0 / 3, 0.01);
            if (layout == kFreeStyle || layout == kCircular || layout == kHeart) {
                // The item has the shape the photo shows, on 0.3 / 4 of the
                // page, 60000 square points: upright sqrt(60000 × 3 / 4) =
                // 212.1 high and 4 / 3 of 212 wide, 282.7; on its side
                // sqrt(60000 × 4 / 3) = 282.8 high and 3 / 4 of 282, 211.5.
                EXPECT_EQ(item, sideways ? (Size { 211, 282 }) : (Size { 282, 212 }));
                EXPECT_NEAR(shown.width(), item.width, 1);
                EXPECT_NEAR(shown.height(), item.height, 1);
            }
        }
    }
}

TEST(LayoutPass, TruncationToIntIsDefinedForEveryDouble)
{
    // gcc's -fsanitize=undefined does not check float-to-int conversions,
    // so the guard is tested here.
    struct Case {
        double value;
        int expected;
    };
    const Case cases[] = {
        { 2.9, 2 },
        { -2.9, -2 },
        { NAN, 0 },
        { INFINITY, std::numeric_limits<int>::max() },
        { -INFINITY, std::numeric_limits<int>::min() },
        { 1e12, std::numeric_limits<int>::max() },
        { -1e12, std::numeric_limits<int>::min() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutNumbers::truncated(c.value), c.expected) << c.value;
}

TEST(LayoutPass, GridCellsAndTheWiderGapOfTheRows)
{
    ScriptedDraws draws;
    FakeCanvas canvas;
    useLayout(kGrid);
    canvas.gap = 6;
    canvas.cols = 5;
    canvas.rows = 4;
    canvas.change = 1;
    canvas.addPhoto({ 1600, 1200 });
    canvas.addText({ 1, 2, 3, 4 });
    canvas.addPhoto({ 0, 0 }, { 0, 0, 40, 40 });
    LayoutDriver::layoutSubviews(canvas);

    EXPECT_EQ(canvas.item(0).frame(), Rect(7, 451.5, 151.8000030517578, 141.5));
    EXPECT_NEAR(canvas.photo(0).rect().x(), -18.1, 1e-5);
    // The photo covers the cell's whole height, fraction included.
    EXPECT_EQ(canvas.photo(0).rect().size, (Size { 188, 141.5 }));
    EXPECT_EQ(canvas.photo(0).rotation(), 0);
    EXPECT_EQ(canvas.item(1).frame(), Rect(1, 2, 3, 4));
    // An empty slot fits its own frame's proportions.
    EXPECT_EQ(canvas.item(2).frame().size, (Size { 151.8000030517578, 141.5 }));
    EXPECT_NEAR(canvas.item(2).frame().x(), 165.8, 1e-4);

    // Truncated margins reach the strategy; the cell uses them unrounded.
    canvas.margins = { 40.7, 30, 20, 10 };
    LayoutDriver::layoutSubviews(canvas);
    // Cell of the area (20, 10, 750, 549.3) (left 20, bottom 10, right 30,
    // top 40.7) with gap 6, 4 rows, 5 columns, each side in single
    // precision less one point:
    //   width  float((750 - 6 x 6) / 5) - 1 = float(142.8) - 1 = 141.8000030517578
    //   height float((549.3 - 6 x 5) / 4) - 1 = float(129.825) - 1 = 128.8249969482422
    // and the top row at y = 600 - 40 - 128.8249969482422 - 7.
    Size cell = LayoutDriver::gridCellSize({ 20, 10, 750, 549.3 }, 6, 4, 5);
    EXPECT_EQ(cell, (Size { 141.8000030517578, 128.8249969482422 }));
    EXPECT_EQ(canvas.item(0).frame(), Rect(27, 424.1750030517578, 141.8000030517578, 128.8249969482422));

    // No rows or columns: a defined cell, as for one:
    // (800 - 6 x 2) - 1 = 787 wide, (600 - 6 x 2) - 1 = 587 high.
    EXPECT_EQ(LayoutDriver::gridCellSize({ 0, 0, 800, 600 }, 6, 0, -2), (Size { 787, 587 }));
}

TEST(LayoutPass, GridShuffleExchangesPhotosOfDrawnPairs)
{
    struct Case {
        const char* name;
        int photos;
        std::vector<int> emptyOrText; // node indices without a photo (even: empty slot, odd: text)
        std::vector<int32_t> draws;
        std::vector<int> expectedOwner; // whose photo each node holds afterwards
        size_t drawsUsed;
    };
    const Case cases[] = {
        { "one item", 1, {}, {}, { 0 }, 0 },
        { "two photos", 2, {}, { 1, 7 }, { 1, 0 }, 3 },
        // Five items: two pairs (3, 0) and (4, 2); a drawn index already
        // used is drawn again.
        { "five", 5, {}, { 3, 3, 8, 0, 4, 2 }, { 3, 1, 4, 0, 2 }, 6 },
        { "empty slot drawn", 3, { 2 }, { 2, 0 }, { 0, 1, -1 }, 2 },
    };
    for (const Case& c : cases) {
        ScriptedDraws draws(c.draws);
        FakeCanvas canvas;
        useLayout(kGrid);
        canvas.change = 0;
        for (int i = 0; i < c.photos; ++i) {
            bool none = std::find(c.emptyOrText.begin(), c.emptyOrText.end(), i) != c.emptyOrText.end();
            if (none && i % 2)
                canvas.addText();
            else
                canvas.addPhoto(none ? Size {} : Size { 100.0 + i, 100 });
            canvas.photo(i).setRect({ static_cast<double>(i), 0, 10, 10 });
            canvas.photo(i).view().setFrameRotation(10.0 * i);
        }
        LayoutDriver::layoutSubviews(canvas);
        for (int i = 0; i < c.photos; ++i) {
            int owner = c.expectedOwner[static_cast<size_t>(i)];
            if (owner < 0) {
                EXPECT_FALSE(canvas.photo(i).hasImage()) << c.name;
                continue;
            }
            EXPECT_EQ(canvas.photo(i).image, "photo" + std::to_string(owner)) << c.name << " " << i;
            EXPECT_EQ(canvas.photo(i).path, "/photos/photo" + std::to_string(owner) + ".jpg") << c.name;
            EXPECT_EQ(canvas.photo(i).rect().x(), owner) << c.name << " " << i;
            // A turned photo's frame places it only with its turn.
            EXPECT_EQ(canvas.photo(i).rotation(), 10.0 * owner) << c.name << " " << i;
            // The shuffle keeps the slot sizes.
            EXPECT_EQ(canvas.item(i).frame().size, (Size { 100, 100 })) << c.name;
        }
        EXPECT_EQ(draws.source().used, c.drawsUsed) << c.name;
    }
}

TEST(LayoutPass, CellsBecomeFramesInsideTheGap)
{
    struct Case {
        Rect cell;
        Rect frame;
    };
    const Rect r { 0, 0, 800, 600 };
    const Case cases[] = {
        { { 0, 0, 400, 300 }, { 6, 6, 394, 294 } },
        { { 400, 300, 400, 300 }, { 406, 306, 388, 288 } },
        // Ending at 793, closer than 2 points to the right edge once shifted,
        // it loses twice the gap; ending at 792 once.
        { { 500, 0, 293, 100 }, { 506, 6, 281, 94 } },
        { { 500, 0, 292, 100 }, { 506, 6, 286, 94 } },
        { { 0, 500, 100, 93 }, { 6, 506, 94, 81 } },
        { { 0, 500, 100, 92 }, { 6, 506, 94, 86 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutDriver::cellFrame(c.cell, r, 6), c.frame);
}

TEST(LayoutPass, ClassicPageFromTwoDraws)
{
    ScriptedDraws draws({ 100, 50 });
    FakeCanvas canvas({ 0, 0, 1000, 800 });
    useLayout(kClassic);
    canvas.gap = 6;
    canvas.addPhoto({ 1600, 1200 });
    canvas.item(0).view().setFrameRotation(30);
    FakeItemView& text = canvas.addText();
    canvas.addPhoto({ 1200, 1600 });
    canvas.addPhoto({});
    LayoutDriver::layoutSubviews(canvas);

    EXPECT_EQ(canvas.divRects, (std::vector<std::string> { "{{475, 0}, {525, 350.75}}", "{{475, 350.75}, {525, 449.25}}", "{{0, 0}, {475, 800}}" }));
    EXPECT_EQ(canvas.divRects, canvas.cells);
    EXPECT_EQ(canvas.strips.size(), 2u);
    EXPECT_EQ(canvas.item(0).frame(), Rect(481, 6, 513, 344.75));
    EXPECT_EQ(canvas.item(0).rotation(), 0);
    EXPECT_EQ(canvas.item(2).frame(), Rect(481, 356.75, 513, 437.25));
    EXPECT_EQ(canvas.item(3).frame(), Rect(6, 6, 469, 788));
    EXPECT_TRUE(text.untouched());
    EXPECT_EQ(canvas.photo(0).rect(), Rect(0, (344.75 - 384) / 2, 513, 384));
    EXPECT_EQ(canvas.photo(0).rotation(), 0);
    EXPECT_EQ(canvas.decorationPasses, 1);

    // A wider gap re-applied to the same cells.
    canvas.gap = 10;
    LayoutDriver::chagePlace(canvas);
    EXPECT_EQ(canvas.cells.size(), 3u);
    EXPECT_EQ(canvas.item(0).frame(), Rect(485, 10, 505, 340.75));
    EXPECT_EQ(canvas.item(3).frame(), Rect(10, 10, 465, 780));
    EXPECT_EQ(canvas.decorationPasses, 2);
    EXPECT_EQ(draws.source().used, 2u);
}

TEST(LayoutPass, FocusPagesAndPagesWithoutPhotos)
{
    {
        ScriptedDraws draws;
        FakeCanvas canvas;
        useLayout(kFocus);
        canvas.cells = { "{{0, 0}, {1, 1}}" };
        canvas.addText();
        canvas.addText();
        LayoutDriver::layoutSubviews(canvas);
        EXPECT_TRUE(canvas.cells.empty());
        EXPECT_TRUE(canvas.divRects.empty());
        EXPECT_TRUE(canvas.item(0).untouched() && canvas.item(1).untouched());
        EXPECT_EQ(draws.source().used, 0u);
    }
    {
        // The first photo item gets the central cell, of side
        // 1.8 * sqrt(area / sqrt(5)) * w / (w + h).
        ScriptedDraws draws({ 5, 5, 1, 1, 1 });
        FakeCanvas canvas({ 0, 0, 1000, 800 });
        useLayout(kFocus);
        for (int i = 0; i < 5; ++i)
            canvas.addPhoto({ 100, 100 });
        LayoutDriver::layoutSubviews(canvas);
        ASSERT_EQ(canvas.divRects.size(), 5u);
        double side = 1.8 * std::sqrt(800000 / std::sqrt(5.0)) * 1000 / 1800;
        EXPECT_NEAR(canvas.item(0).frame().x(), 500 - side / 2, 0.01);
        EXPECT_NEAR(canvas.item(0).frame().width(), side, 0.01);
        EXPECT_EQ(canvas.strips.size(), 4u);
    }
    {
        // Fewer cells than photo items: the items past the end stay put.
        FakeCanvas canvas;
        canvas.addPhoto({ 10, 10 });
        canvas.addPhoto({ 10, 10 });
        canvas.divRects = { "{{0, 0}, {400, 300}}" };
        LayoutDriver::chagePlace(canvas);
        EXPECT_EQ(canvas.item(0).frame(), Rect(0, 0, 400, 300));
        EXPECT_TRUE(canvas.item(1).untouched());
    }
}

TEST(LayoutPass, FrameListsOfTheCanvas)
{
    FakeCanvas canvas;
    canvas.addPhoto({ 10, 10 }, { 1, 2, 3, 4 });
    canvas.addText({ 5, 6, 7, 8 });
    canvas.addPhoto({}, { 9, 10, 11, 12.5 });
    canvas.scatter = { "stale" };
    LayoutDriver::getScatterRects(canvas);
    EXPECT_EQ(canvas.scatter, (std::vector<std::string> { "{{1, 2}, {3, 4}}", "{{5, 6}, {7, 8}}", "{{9, 10}, {11, 12.5}}" }));
    canvas.grid = { "a", "b" };
    LayoutDriver::clearGridRects(canvas);
    EXPECT_TRUE(canvas.grid.empty());
}

// The "Heart" page as the chooser makes it: 1600 x 1200 with no margins and
// 4:3 photos, no jitter and no tilt (every draw 0).
//
// Both sizes: s = 1200, q = ((7 * 1200) / 8 - 20) / 4 = 257; the lobes turn
// about L = (800 - 257 - 20, 1200 - 10 - 257 - 50) = (523, 883) and
// T = (800 + 257 + 20, 883), the bottom about B = (800, 1200 - 10 - 771) =
// (800, 419).
//
// 12 items: each 357 x 268 (h = int(sqrt(1600 * 1200 * 0.6 * 1200 /
// (12 * 1600))) = 268), so K = 257 / 268 + 1 = 1 and k = 4: one ring of
// (3 * 4) / 2 = 6 per lobe, 60 degrees apart, radius 257, and none left for
// the bottom. The left lobe's photo at 240 degrees is pulled in by (+10, -30).
// The photos at 60 and 120 degrees (y = 883 + 257 sin 60 = 1105.57) would
// reach 1105.57 + 134 = 1239.57, past the page's top: each is held on the
// page, its centre at 1200 - 134 = 1066.
//
// 20 items: each 276 x 207, K = 257 / 207 + 1 = 2, k = 6:
// n(0) = 18 / 4 = 4, n(1) = 6 / 4 = 1, and the one left over goes to n(0) = 5.
// Each lobe: 5 photos at 72 degrees on radius 257 and one on radius
// 257 - 217 = 40, at a full turn. The bottom's outer ring takes
// 5 + 20 - (12 + 6) = 7 photos (2 pi / 7 apart), its inner ring one, both
// continuing from the right lobe's angle, two full turns: sector 0 (+20, +20)
// for its first photo, 51 (none), 102 (none), 154 (-30, 0), 205 (+15, 0),
// 257 (+5, 0), 308 (-40, 0), and 0 again (+20, +20) for the inner one. The
// photos at 72 degrees (y = 883 + 257 sin 72 = 1127.42) would reach
// 1127.42 + 103.5 = 1230.92: held at 1200 - 103.5 = 1096.5.
TEST(LayoutPass, HeartAtTheChoosersSizeFollowsItsRings)
{
    auto at = [](Point centre, double radius, double degrees, double dx = 0, double dy = 0) {
        double a = degrees * M_PI / 180;
        return Point { centre.x + radius * std::cos(a) + dx, centre.y + radius * std::sin(a) + dy };
    };
    auto heldBelowTop = [](Point p, double top) { return Point { p.x, std::min(p.y, top) }; };
    const Point L { 523, 883 }, T { 1077, 883 }, B { 800, 419 };
    const double step7 = 360.0 / 7;

    std::vector<Point> twelve;
    for (Point centre : { L, T }) {
        for (int i = 0; i < 6; ++i) {
            bool pulled = centre.x == L.x && i == 4;
            twelve.push_back(heldBelowTop(at(centre, 257, 60.0 * i, pulled ? 10 : 0, pulled ? -30 : 0), 1066));
        }
    }
    std::vector<Point> twenty;
    for (Point centre : { L, T }) {
        for (int i = 0; i < 5; ++i)
            twenty.push_back(heldBelowTop(at(centre, 257, 72.0 * i), 1096.5));
        twenty.push_back(at(centre, 40, 0));
    }
    const Point bottomShift[] = { { 20, 20 }, {}, {}, { -30, 0 }, { 15, 0 }, { 5, 0 }, { -40, 0 } };
    for (int i = 0; i < 7; ++i)
        twenty.push_back(at(B, 257, step7 * i, bottomShift[i].x, bottomShift[i].y));
    twenty.push_back(at(B, 40, 0, 20, 20));

    struct Case {
        int items;
        Size item;
        const std::vector<Point>& centres;
    };
    const Case cases[] = { { 12, { 357, 268 }, twelve }, { 20, { 276, 207 }, twenty } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        ScriptedDraws draws;
        FakeCanvas canvas({ 0, 0, 1600, 1200 });
        useLayout(kHeart);
        canvas.totalView = c.items;
        for (int i = 0; i < c.items; ++i)
            canvas.addPhoto({ 1600, 1200 });
        LayoutDriver::layoutSubviews(canvas);
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(canvas.item(i).frame().size, c.item) << i;
            EXPECT_EQ(canvas.item(i).rotation(), 0) << i;
            EXPECT_NEAR(canvas.item(i).center().x, c.centres[size_t(i)].x, 1e-6) << i;
            EXPECT_NEAR(canvas.item(i).center().y, c.centres[size_t(i)].y, 1e-6) << i;
        }
    }
}
