#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout/DivisionRecovery.h"
#include "layout/LayoutDriver.h"
#include "layout/RectDivision.h"
#include "support/LayoutFakes.h"

using namespace montrelle;
using montrelle::test::parsed;
using montrelle::test::ScriptedDraws;

namespace {

}

// Pages of every shape the window gives (fractional sizes and margins
// included), cut by the real divisions into up to 60 cells, placed with a
// gap of 0 to 12 points: the frames alone give back the very lists the
// division made, cut order included, or at the least its cells with a
// division of them.
TEST(DivisionRecovery, EveryDivisionIsReadBackExactlyFromItsFrames)
{
    int exact = 0;
    for (unsigned seed = 0; seed < 4000; ++seed) {
        std::mt19937 gen(seed);
        auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(gen); };
        auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(gen); };
        ScriptedDraws draws;
        draws.source().after = [&gen] { return static_cast<int32_t>(gen() & 0x7fffffffu); };
        bool whole = integer(0, 1) == 0;
        Rect page = whole ? Rect { double(integer(0, 40)), double(integer(0, 40)), double(integer(300, 3000)), double(integer(300, 3000)) }
                          : Rect { uniform(0, 40), uniform(0, 40), uniform(300, 3000), uniform(300, 3000) };
        bool focus = seed % 2 == 1;
        int count = integer(1, 60);
        int gap = integer(0, 12);
        SCOPED_TRACE(testing::Message() << "seed " << seed << (focus ? " focus " : " classic ") << count << " cells on "
                                        << stringFromRect(page) << " gap " << gap);

        std::vector<std::string> cells, strips, regions;
        RectDivision division(cells, strips, regions);
        if (focus)
            division.focusDivision(page, count);
        else
            division.rectDividedAll(page, count);
        std::vector<Rect> frames;
        for (const Rect& cell : parsed(cells))
            frames.push_back(LayoutDriver::cellFrame(cell, page, gap));

        auto found = DivisionRecovery::cellsFromFrames(frames, page, gap);
        ASSERT_TRUE(found);
        auto recovered = DivisionRecovery::fromCells(*found, page, focus && count >= 5);
        ASSERT_TRUE(recovered);
        ASSERT_EQ(recovered->rectArray, cells);
        ASSERT_EQ(recovered->cgpath.size(), strips.size());
        if (recovered->cgpath == strips && recovered->cgbigrect == regions)
            ++exact;
        else
            EXPECT_TRUE(focus) << "a \"Classic\" page read back otherwise";
    }
    // Every "Classic" page comes back exactly. A few "Focus" pages (18 of
    // these 4000, all with cells lined up across the page) come back with
    // another division of the same cells.
    EXPECT_GE(exact, 3980);
}

TEST(DivisionRecovery, CellsThatNoFullLengthCutsMakeAreNoDivision)
{
    const Rect page { 0, 0, 400, 300 };
    struct Case {
        const char* name;
        std::vector<Rect> cells;
    };
    const Case cases[] = {
        { "no cells", {} },
        { "a hole", { { 0, 0, 200, 300 }, { 200, 0, 150, 300 } } },
        { "an overlap", { { 0, 0, 250, 300 }, { 200, 0, 200, 300 } } },
        { "past the page", { { 0, 0, 200, 300 }, { 200, 0, 220, 300 } } },
        { "a cell of no width", { { 0, 0, 400, 300 }, { 400, 0, 0, 300 } } },
        // Four cells turning about a centre: every line through the page
        // crosses one of them.
        { "a windmill",
            { { 0, 0, 300, 100 }, { 300, 0, 100, 200 }, { 100, 200, 300, 100 }, { 0, 100, 100, 200 }, { 100, 100, 200, 100 } } },
        // A photo dragged 40 points off its cell.
        { "a moved item", { { 0, 0, 200, 300 }, { 240, 0, 200, 300 } } },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DivisionRecovery::fromCells(c.cells, page, false)) << c.name;
}

TEST(DivisionRecovery, ThreeColumnsTakeTheCutThePageWouldHaveMade)
{
    // 1000 wide: a cut at 3/8 + 0 = 375, then the right part's at 3/8 of
    // 625 + 10 = 244.375 past it. Reading the cells, both 375 and 619.375
    // cross the page, and 619.375 is the nearer to its middle; only 375 is
    // a cut the page makes of 1000 points with a whole cut value.
    const Rect page { 0, 0, 1000, 400 };
    std::vector<Rect> cells { { 0, 0, 375, 400 }, { 375, 0, 244.375, 400 }, { 619.375, 0, 380.625, 400 } };
    auto division = DivisionRecovery::fromCells(cells, page, false);
    ASSERT_TRUE(division);
    EXPECT_EQ(division->cgpath, (std::vector<std::string> { "{{375, 0}, {1, 400}}", "{{619.375, 0}, {1, 400}}" }));
    EXPECT_EQ(division->cgbigrect, (std::vector<std::string> { "{{0, 0}, {1000, 400}}", "{{375, 0}, {625, 400}}" }));
}

TEST(DivisionRecovery, FramesGiveBackTheirCellsAtThePageEdges)
{
    // The page area ends at 800 x 600, the gap is 6. A cell loses one gap
    // of width, or two where its shifted end comes within 2 points of the
    // far edge.
    const Rect page { 0, 0, 800, 600 };
    struct Case {
        const char* name;
        std::vector<Rect> cells;
    };
    const Case cases[] = {
        { "one cell", { { 0, 0, 800, 600 } } },
        { "two columns", { { 0, 0, 400, 600 }, { 400, 0, 400, 600 } } },
        // Ending at 793, 7 points short of the edge, the left cell loses
        // 12 as the edge cells do; its neighbour starting at 793 tells it
        // from a cell ending at 787 that lost 6.
        { "a cell ending at 793", { { 0, 0, 793, 600 }, { 793, 0, 7, 600 } } },
        { "a cell ending at 792", { { 0, 0, 792, 600 }, { 792, 0, 8, 600 } } },
        { "rows", { { 0, 0, 800, 250 }, { 0, 250, 800, 350 } } },
    };
    for (const Case& c : cases) {
        std::vector<Rect> frames;
        for (const Rect& cell : c.cells)
            frames.push_back(LayoutDriver::cellFrame(cell, page, 6));
        auto cells = DivisionRecovery::cellsFromFrames(frames, page, 6);
        ASSERT_TRUE(cells) << c.name;
        EXPECT_EQ(*cells, c.cells) << c.name;
    }
}
