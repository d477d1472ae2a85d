#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/LayoutFakes.h"
#include "layout/RectDivision.h"

using namespace montrelle;
using montrelle::test::ScriptedDraws;

namespace {

struct Lists {
    std::vector<std::string> cells, strips, regions;
    RectDivision division { cells, strips, regions };
};

std::vector<Rect> rects(const std::vector<std::string>& list)
{
    std::vector<Rect> out;
    for (const auto& text : list)
        out.push_back(rectFromString(text));
    return out;
}

void expectNear(const Rect& actual, const Rect& expected, double tolerance)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

}

TEST(ClassicDivision, ThreeCellsFromTwoDrawsCutTheLargestCellEachTime)
{
    ScriptedDraws draws({ 100, 50 });
    Lists lists;
    lists.division.rectDividedAll({ 0, 0, 1000, 800 }, 3);

    // The wide page is cut at 3/8 + 100; the taller right half at
    // 3/8 of its height + 50 + 1 - the fraction of 525/4; each pass then
    // moves the largest cell to the end.
    EXPECT_EQ(lists.cells, (std::vector<std::string> { "{{475, 0}, {525, 350.75}}", "{{475, 350.75}, {525, 449.25}}", "{{0, 0}, {475, 800}}" }));
    EXPECT_EQ(lists.strips, (std::vector<std::string> { "{{475, 0}, {1, 800}}", "{{475, 350.75}, {525, 1}}" }));
    EXPECT_EQ(lists.regions, (std::vector<std::string> { "{{0, 0}, {1000, 800}}", "{{475, 0}, {525, 800}}" }));
}

TEST(ClassicDivision, CutValueFollowsTheShapeOfTheCell)
{
    struct Case {
        const char* name;
        Rect cell;
        int draw;
        int value;
    };
    const Case cases[] = {
        // 900 x 800 is exactly 9/8 wide: the nearly-square rule, range 425.
        { "square, last vertical", { 0, 0, 900, 800 }, 224, 224 },
        { "square, first horizontal", { 0, 0, 900, 800 }, 225, 225 },
        { "square wraps the range", { 0, 0, 900, 800 }, 425 + 7, 7 },
        { "wide", { 0, 0, 1000, 400 }, 2147483647, 2147483647 % 250 },
        // Tall: the remainder plus w/4 + 1, truncated: 10 + 100 + 1.
        { "tall", { 0, 0, 400, 1000 }, 260, 111 },
        { "tall, fractional quarter", { 0, 0, 525, 800 }, 50, 182 },
        { "exactly 9/8 tall is square", { 0, 0, 800, 900 }, 430, 5 },
        // Under 4 units there is no range: no division by zero.
        { "tiny wide", { 0, 0, 3, 1 }, 99, 0 },
        { "tiny square", { 0, 0, 1, 1 }, 99, 0 },
        { "tiny tall", { 0, 0, 1, 3 }, 99, 1 },
        { "empty", { 0, 0, 0, 0 }, 99, 0 },
        // A negative width (margins wider than the page) is tall; still defined.
        { "negative width", { 0, 0, -50, 10 }, 99, -10 },
    };
    for (const Case& c : cases) {
        ScriptedDraws draws({ c.draw });
        EXPECT_EQ(RectDivision::randomXY2(c.cell), c.value) << c.name;
        EXPECT_EQ(draws.source().used, 1u) << c.name;
    }
}

TEST(ClassicDivision, CutsOfSquareWideAndTallCells)
{
    struct Case {
        Rect cell;
        int draw;
        Rect first, second, strip;
    };
    const Case cases[] = {
        { { 0, 0, 900, 800 }, 224, { 0, 0, 561.5, 800 }, { 561.5, 0, 338.5, 800 }, { 561.5, 0, 1, 800 } },
        { { 0, 0, 900, 800 }, 225, { 0, 0, 900, 300 }, { 0, 300, 900, 500 }, { 0, 300, 900, 1 } },
        { { 10, 20, 1000, 400 }, 0, { 10, 20, 375, 400 }, { 385, 20, 625, 400 }, { 385, 20, 1, 400 } },
        // The highest tall cut, exactly 5/8 up.
        { { 10, 20, 400, 1000 }, 249, { 10, 20, 400, 625 }, { 10, 645, 400, 375 }, { 10, 645, 400, 1 } },
    };
    for (const Case& c : cases) {
        ScriptedDraws draws({ c.draw });
        Lists lists;
        lists.cells = { stringFromRect(c.cell) };
        lists.division.rectDivided(lists.cells);
        EXPECT_EQ(rects(lists.cells), (std::vector<Rect> { c.first, c.second }));
        EXPECT_EQ(rects(lists.strips), (std::vector<Rect> { c.strip }));
        EXPECT_EQ(rects(lists.regions), (std::vector<Rect> { c.cell }));
    }
}

TEST(ClassicDivision, CellsUnderFourUnitsAreStillCutInsideThemselves)
{
    // A tall cell 1.2 high has no cut range; its cut value carries a whole
    // point that would put the cut above the cell. It is held at 5/8.
    struct Case {
        Rect cell;
        double firstHeight;
    };
    // A 2 x 3 cell has room for that point: its cut is at 1.125 + 1 - 0.5.
    for (Case c : { Case { { 0, 0, 1, 1.2 }, 0.75 }, Case { { 7, 7, 2, 3 }, 1.625 } }) {
        ScriptedDraws draws({ 12345 });
        Lists lists;
        lists.cells = { stringFromRect(c.cell) };
        lists.division.rectDivided(lists.cells);
        Rect first = rectFromString(lists.cells[0]);
        Rect second = rectFromString(lists.cells[1]);
        EXPECT_EQ(first.height(), c.firstHeight);
        EXPECT_EQ(second.y(), first.y() + first.height());
        EXPECT_GT(second.height(), 0);
        EXPECT_EQ(static_cast<float>(first.height() + second.height()), static_cast<float>(c.cell.height()));
    }
}

TEST(ClassicDivision, CutsAreSinglePrecisionButStripsKeepTheRegionsExtent)
{
    ScriptedDraws draws({ 0, 0 });
    Lists lists;
    Rect page { 0.1, 0.2, 1000.3, 400.7 };
    lists.cells = { stringFromRect(page) };
    lists.division.rectDivided(lists.cells);
    float w = static_cast<float>(page.width());
    float cut = 3 * w / 8;
    Rect first = rectFromString(lists.cells[0]);
    EXPECT_EQ(first.width(), static_cast<double>(cut));
    EXPECT_EQ(first.x(), static_cast<double>(static_cast<float>(0.1)));
    Rect strip = rectFromString(lists.strips[0]);
    EXPECT_EQ(strip.height(), 400.7);
    EXPECT_EQ(lists.regions[0], stringFromRect(page));
}

TEST(ClassicDivision, FewCellsAndTheLargestToTheEndPass)
{
    {
        ScriptedDraws draws;
        for (int n : { 0, 1 }) {
            Lists lists;
            lists.division.rectDividedAll({ 5, 5, 100, 80 }, n);
            EXPECT_EQ(lists.cells, (std::vector<std::string> { "{{5, 5}, {100, 80}}" }));
            EXPECT_TRUE(lists.strips.empty());
            EXPECT_TRUE(lists.regions.empty());
            EXPECT_EQ(draws.source().used, 0u);
        }
    }
    {
        // The larger left half is moved behind the right one.
        ScriptedDraws draws({ 249 });
        Lists lists;
        lists.division.rectDividedAll({ 0, 0, 1000, 400 }, 2);
        EXPECT_EQ(rects(lists.cells), (std::vector<Rect> { { 624, 0, 376, 400 }, { 0, 0, 624, 400 } }));
        EXPECT_EQ(lists.regions, (std::vector<std::string> { "{{0, 0}, {1000, 400}}" }));
    }
    std::vector<std::string> equal { "{{0, 0}, {10, 20}}", "{{9, 9}, {20, 10}}", "{{0, 0}, {1, 1}}" };
    RectDivision::arraySort1(equal);
    EXPECT_EQ(equal, (std::vector<std::string> { "{{0, 0}, {10, 20}}", "{{0, 0}, {1, 1}}", "{{9, 9}, {20, 10}}" }));

    std::vector<std::string> focus { "{{0, 0}, {50, 50}}", "{{0, 0}, {3, 3}}", "{{0, 0}, {2, 2}}" };
    RectDivision::arraySort3(focus);
    EXPECT_EQ(focus, (std::vector<std::string> { "{{0, 0}, {50, 50}}", "{{0, 0}, {2, 2}}", "{{0, 0}, {3, 3}}" }));
}

TEST(FocusDivision, PinwheelAroundTheCentralCellOfTheWorkedPage)
{
    // Jitter draws 5 and 5 give 0; the three bits 1 1 1 cut left, bottom,
    // right, top.
    ScriptedDraws draws({ 5, 5, 1, 1, 1 });
    Lists lists;
    lists.division.initRectArray({ 0, 0, 1000, 800 }, lists.cells, 10);

    auto cells = rects(lists.cells);
    ASSERT_EQ(cells.size(), 5u);
    expectNear(cells[0], { 248.51, 198.81, 502.97, 402.38 }, 0.01);
    expectNear(cells[1], { 0, 0, 248.51, 800 }, 0.01);
    expectNear(cells[2], { 248.51, 0, 751.49, 198.81 }, 0.01);
    expectNear(cells[3], { 751.49, 198.81, 248.51, 601.19 }, 0.01);
    expectNear(cells[4], { 248.51, 601.19, 502.97, 198.81 }, 0.01);
    auto strips = rects(lists.strips);
    ASSERT_EQ(strips.size(), 4u);
    expectNear(strips[0], { 248.51, 0, 1, 800 }, 0.01);
    expectNear(strips[1], { 248.51, 198.81, 751.49, 1 }, 0.01);
    expectNear(strips[2], { 751.49, 198.81, 1, 601.19 }, 0.01);
    expectNear(strips[3], { 248.51, 601.19, 502.97, 1 }, 0.01);
    auto regions = rects(lists.regions);
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0], Rect(0, 0, 1000, 800));
    expectNear(regions[1], { 248.51, 0, 751.49, 800 }, 0.01);
    expectNear(regions[2], { 248.51, 198.81, 751.49, 601.19 }, 0.01);
    expectNear(regions[3], { 248.51, 198.81, 502.97, 601.19 }, 0.01);
}

TEST(FocusDivision, BitsChooseTheOrderOfTheFourCuts)
{
    // For each bit pattern, which outer cell touches which edge of the page:
    // the first cut runs across the whole page.
    struct Case {
        int b1, b2, b3;
        Rect firstStrip;
    };
    const Case cases[] = {
        { 1, 1, 1, { 248.51, 0, 1, 800 } },
        { 1, 0, 0, { 751.49, 0, 1, 800 } },
        { 0, 1, 0, { 0, 198.81, 1000, 1 } },
        { 0, 0, 1, { 0, 601.19, 1000, 1 } },
    };
    for (const Case& c : cases) {
        ScriptedDraws draws({ 5, 5, c.b1, c.b2, c.b3 });
        Lists lists;
        lists.division.initRectArray({ 0, 0, 1000, 800 }, lists.cells, 10);
        expectNear(rects(lists.strips)[0], c.firstStrip, 0.01);
        // The third cut is opposite the first: its strip lies on the other
        // side of the central cell.
        Rect third = rects(lists.strips)[2];
        Rect centre = rects(lists.cells)[0];
        if (c.b1)
            EXPECT_NEAR(third.x(), c.b2 ? centre.maxX() : centre.x(), 0.01);
        else
            EXPECT_NEAR(third.y(), c.b2 ? centre.maxY() : centre.y(), 0.01);
    }
}

TEST(FocusDivision, CountsJitterAndSizeFactor)
{
    {
        // m = 5: just the pinwheel; jitter -5 and +5 move the centre only.
        ScriptedDraws draws({ 0, 10, 1, 1, 1 });
        Lists lists;
        lists.division.focusDivision({ 0, 0, 1000, 800 }, 5);
        ASSERT_EQ(lists.cells.size(), 5u);
        EXPECT_EQ(lists.strips.size(), 4u);
        ScriptedDraws still({ 5, 5, 1, 1, 1 });
        Lists centred;
        centred.division.focusDivision({ 0, 0, 1000, 800 }, 5);
        Rect moved = rectFromString(lists.cells[0]);
        Rect centre = rectFromString(centred.cells[0]);
        EXPECT_NEAR(moved.x() - centre.x(), -5, 1e-3);
        EXPECT_NEAR(moved.y() - centre.y(), 5, 1e-3);
        EXPECT_EQ(moved.size, centre.size);
    }
    {
        // The factor grows from 1.8 to 2.2 between 14 and 15 cells.
        auto centreWidth = [](int m) {
            ScriptedDraws draws({ 5, 5, 1, 1, 1 });
            Lists lists;
            lists.division.initRectArray({ 0, 0, 1000, 800 }, lists.cells, m);
            return rectFromString(lists.cells[0]).width();
        };
        double s14 = std::sqrt(800000 / std::sqrt(14.0));
        double s15 = std::sqrt(800000 / std::sqrt(15.0));
        EXPECT_NEAR(centreWidth(14), 1.8 * 1000 * s14 / 1800, 0.01);
        EXPECT_NEAR(centreWidth(15), 2.2 * 1000 * s15 / 1800, 0.01);
    }
    {
        // Up to four cells the Focus division is the classic one.
        for (int m = 1; m <= 4; ++m) {
            ScriptedDraws draws({ 300, 77, 12 });
            Lists focus;
            focus.division.focusDivision({ 3, 4, 640, 480 }, m);
            ScriptedDraws again({ 300, 77, 12 });
            Lists classic;
            classic.division.rectDividedAll({ 3, 4, 640, 480 }, m);
            EXPECT_EQ(focus.cells, classic.cells) << m;
            EXPECT_EQ(focus.strips, classic.strips) << m;
            EXPECT_EQ(focus.regions, classic.regions) << m;
        }
        Lists none;
        EXPECT_EQ(none.division.initRectArray({ 0, 0, 100, 100 }, none.cells, 0), nullptr);
        EXPECT_TRUE(none.cells.empty());
    }
}

TEST(FocusDivision, LaterCutsNeverTouchTheCentralCell)
{
    ScriptedDraws draws({ 5, 5, 1, 1, 1 });
    draws.source().after = [n = 0]() mutable { return (n += 7919) & 0x7fffffff; };
    Lists lists;
    lists.division.focusDivision({ 0, 0, 1000, 800 }, 10);
    ASSERT_EQ(lists.cells.size(), 10u);
    expectNear(rectFromString(lists.cells[0]), { 248.51, 198.81, 502.97, 402.38 }, 0.01);
    // The first later cut divides O1, the tallest, horizontally.
    expectNear(rectFromString(lists.regions[4]), { 0, 0, 248.51, 800 }, 0.01);
    EXPECT_EQ(rectFromString(lists.strips[4]).height(), 1);
}

TEST(FocusDivision, CentralCellStaysInsideATinyPage)
{
    // Jitter of -5 on a page 8 units across would put the centre outside.
    ScriptedDraws draws({ 0, 0, 1, 1, 1 });
    Lists lists;
    Rect page { 2, 3, 8, 6 };
    lists.division.initRectArray(page, lists.cells, 5);
    double total = 0;
    for (const Rect& cell : rects(lists.cells))
        total += cell.width() * cell.height();
    EXPECT_NEAR(total, 48, 1e-3);
    for (const Rect& cell : rects(lists.cells)) {
        EXPECT_GE(cell.width(), 0);
        EXPECT_GE(cell.height(), 0);
        EXPECT_GE(cell.x(), page.x() - 1e-5);
        EXPECT_LE(cell.maxX(), page.maxX() + 1e-5);
    }
}

namespace {

// The division as it was first written: a full exchange pass over the cells
// (areas read back from their strings) for every cut. The division itself
// must give exactly what this gives.
void referenceDivision(Lists& lists, const Rect& page, int number, bool focus)
{
    auto& cells = lists.cells;
    if (focus && number > 4) {
        lists.division.initRectArray(page, cells, number);
        for (int i = 0; i < number - 5; ++i) {
            RectDivision::arraySort3(cells);
            lists.division.rectDivided(cells);
        }
        return;
    }
    if (focus && number <= 0)
        return;
    cells.push_back(stringFromRect(page));
    for (int i = 0; i < number - 1; ++i) {
        lists.division.rectDivided(cells);
        RectDivision::arraySort1(cells);
    }
}

}

TEST(RectDivision, OrderedCutsGiveTheSameCellsStripsAndRegionsAsAPassPerCut)
{
    // Pages of every kind: camera-like, fractional, long and thin, and a few
    // units across, where many cells share one area (ties), from 1 to
    // 300 cells and a few large ones; each compared string for string.
    std::mt19937 rng(20261211);
    std::uniform_real_distribution<double> unit(0, 1);
    int compared = 0;
    for (int trial = 0; trial < 240; ++trial) {
        Rect page;
        switch (trial % 4) {
        case 0:
            page = { 10, 10, double(200 + rng() % 3000), double(200 + rng() % 2000) };
            break;
        case 1:
            page = { unit(rng) * 50, unit(rng) * 50, 100 + unit(rng) * 2000, 100 + unit(rng) * 2000 };
            break;
        case 2:
            page = { 0, 0, 20 + unit(rng) * 3000, 5 + unit(rng) * 40 };
            break;
        default:
            page = { 0, 0, double(1 + rng() % 6), double(1 + rng() % 6) };
            break;
        }
        int number = trial < 6 ? 600 + int(rng() % 400) : int(rng() % 120);
        uint32_t seed = uint32_t(rng());
        for (bool focus : { false, true }) {
            Lists expected;
            Random::seed(seed);
            referenceDivision(expected, page, number, focus);
            Lists actual;
            Random::seed(seed);
            if (focus)
                actual.division.focusDivision(page, number);
            else
                actual.division.rectDividedAll(page, number);
            ASSERT_EQ(actual.cells, expected.cells) << (focus ? "Focus" : "Classic") << " page " << stringFromRect(page) << ", " << number << " cells";
            ASSERT_EQ(actual.strips, expected.strips);
            ASSERT_EQ(actual.regions, expected.regions);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 480);
}
