/*
 * Property tests that sweep thousands of seeded random pages through the layout code. Each seed
 * builds a Sweep whose Mersenne Twister draws the page and, through a ScriptedDraws with an empty
 * script, also supplies every random integer the code under test asks for, so a failing seed
 * replays exactly. The division sweeps parse RectDivision's string output back into rects, and
 * checkDivision asserts that the cells tile the page and the cuts stay in range. The layout-pass
 * test runs six layouts over fake canvases and asserts that item frames, photo rects and item
 * rotations stay finite.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/LayoutFakes.h"
#include "layout/LayoutDriver.h"
#include "layout/RectDivision.h"

using namespace montrelle;
using namespace montrelle::test;

namespace {

// Pages from 10 x 10 to 10000 x 8000, a few with margins, and the draws of
// one sequence from a generator of its own.
struct Sweep {
    // Shared by page drawing and by the draws handed to the code under test, so changing the order
    // of calls changes every later value.
    std::mt19937 gen;
    explicit Sweep(unsigned seed)
        : gen(seed)
    {
    }
    // A fresh distribution per call; only gen carries state between calls.
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(gen); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(gen); }
    Rect page()
    {
        // With chance one in four, a side is a whole number from 10 to 40; otherwise it is a real
        // from 10 up to 10000 for the width or 8000 for the height.
        double w = integer(0, 3) == 0 ? integer(10, 40) : uniform(10, 10000);
        double h = integer(0, 3) == 0 ? integer(10, 40) : uniform(10, 8000);
        return { 0, 0, w, h };
    }
    std::function<int32_t()> draws()
    {
        // Masks to 31 bits so every draw is a non-negative int32_t. The lambda captures this,
        // which holds because each loop declares ScriptedDraws after its Sweep and destroys it
        // first.
        return [this] { return static_cast<int32_t>(gen() & 0x7fffffffu); };
    }
};

bool finite(const Rect& r)
{
    return r.isFinite();
}

// Tolerance for single-precision coordinates of this page.
double slack(const Rect& page)
{
    // Scales with the page's offset and size, plus an absolute floor; a 100 x 50 page at the
    // origin gives 1e-6 * 150 + 1e-6 = 1.51e-4.
    return 1e-6 * (std::fabs(page.x()) + std::fabs(page.y()) + page.width() + page.height()) + 1e-6;
}

void checkDivision(const Rect& page, int count, bool focus, const std::vector<Rect>& cells,
    const std::vector<Rect>& strips, const std::vector<Rect>& regions, const std::string& where)
{
    // The focus division must give exactly count cells, even 0; the classic one gives at least one
    // cell, so a count of 0 still yields the whole page as one cell.
    size_t expectedCells = focus ? static_cast<size_t>(count) : static_cast<size_t>(std::max(count, 1));
    ASSERT_EQ(cells.size(), expectedCells) << where;
    ASSERT_EQ(strips.size(), regions.size()) << where;
    // Each cut splits one region in two, so n cells come with n - 1 strips and regions, and no
    // cells come with none.
    ASSERT_EQ(strips.size() + (cells.empty() ? 0 : 1), cells.size()) << where;
    if (cells.empty())
        return;
    if (!regions.empty()) {
        // The first cut divides the whole page.
        ASSERT_EQ(regions[0], page) << where;
    }

    double eps = slack(page);
    double area = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Rect& c = cells[i];
        ASSERT_TRUE(finite(c)) << where;
        ASSERT_GE(c.width(), 0) << where << " cell " << i;
        ASSERT_GE(c.height(), 0) << where << " cell " << i;
        ASSERT_GE(c.x(), page.x() - eps) << where;
        ASSERT_GE(c.y(), page.y() - eps) << where;
        ASSERT_LE(c.maxX(), page.maxX() + eps) << where;
        ASSERT_LE(c.maxY(), page.maxY() + eps) << where;
        area += c.width() * c.height();
        for (size_t j = 0; j < i; ++j) {
            Rect overlap = c.intersection(cells[j]);
            // The tolerance is an area, so it scales with the page's size, not only with eps.
            ASSERT_LE(overlap.width() * overlap.height(), eps * (page.width() + page.height())) << where << " cells " << j << ", " << i;
        }
    }
    // Inside the page and not overlapping: equal area means no gap.
    ASSERT_NEAR(area, page.width() * page.height(), eps * (page.width() + page.height()) * static_cast<double>(cells.size() + 1)) << where;

    for (size_t i = 0; i < strips.size(); ++i) {
        const Rect& s = strips[i];
        const Rect& g = regions[i];
        ASSERT_TRUE(finite(s) && finite(g)) << where;
        // A strip is a 1-unit-wide line as tall as its region (a vertical cut) or a 1-unit-high
        // line as wide as it (a horizontal cut), compared exactly, without tolerance.
        bool vertical = s.width() == 1 && s.height() == g.height();
        bool horizontal = s.height() == 1 && s.width() == g.width();
        ASSERT_TRUE(vertical || horizontal) << where << " strip " << i;
        // The pinwheel cuts follow the central cell; every other cut lies in
        // the middle quarter of its region, 3/8 to 5/8 along the side it
        // divides.
        if (focus && i < 4)
            continue;
        // A 400 x 200 region allows 1e-4 * 600 = 0.06 plus eps beyond the range 150 to 250 along
        // its width.
        double e = 1e-4 * (g.width() + g.height()) + eps;
        // A 1 x 1 strip fits both shapes and is checked as a horizontal cut.
        if (vertical && s.width() != s.height()) {
            double d = s.x() - g.x();
            ASSERT_GE(d, 3 * g.width() / 8 - e) << where << " strip " << i;
            ASSERT_LE(d, 5 * g.width() / 8 + e) << where << " strip " << i;
        } else {
            double d = s.y() - g.y();
            ASSERT_GE(d, 3 * g.height() / 8 - e) << where << " strip " << i;
            ASSERT_LE(d, 5 * g.height() / 8 + e) << where << " strip " << i;
        }
    }
}

}

// 5,000 drawn pages per division, each with its own draws; the two
// divisions draw different pages.
static void sweepDivisions(bool focus)
{
    // Classic uses seeds 0 to 4999 and focus uses 5000 to 9999.
    for (unsigned seed = focus ? 5000 : 0; seed < (focus ? 10000u : 5000u); ++seed) {
        Sweep sweep(seed);
        ScriptedDraws draws;
        draws.source().after = sweep.draws();
        Rect page = sweep.page();
        // One page in five is moved to an origin of up to 50 along each axis, keeping its size.
        if (sweep.integer(0, 4) == 0)
            page = { sweep.uniform(0, 50), sweep.uniform(0, 50), page.width(), page.height() };
        // Crowded small pages reach cells under 4 units, which have no
        // range for their cut.
        bool crowded = page.width() * page.height() < 2000;
        int count = sweep.integer(0, crowded ? 120 : 40);
        std::vector<std::string> cells, strips, regions;
        // The division writes its cells, strips and regions as strings into these vectors, which
        // parsed turns back into rects.
        RectDivision division(cells, strips, regions);
        if (focus)
            division.focusDivision(page, count);
        else
            division.rectDividedAll(page, count);
        std::string where = "seed " + std::to_string(seed) + (focus ? " focus " : " classic ") + std::to_string(count)
            + " on " + stringFromRect(page);
        checkDivision(page, count, focus, parsed(cells), parsed(strips), parsed(regions), where);
        // An ASSERT inside checkDivision only returns from that helper, so the sweep checks for a
        // fatal failure itself and stops at the first failing seed.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(DivisionProperties, ClassicCellsTileThePageAndCutsStayInRange)
{
    sweepDivisions(false);
}

TEST(DivisionProperties, FocusCellsTileThePageAndCutsStayInRange)
{
    sweepDivisions(true);
}

TEST(DivisionProperties, EveryLayoutPassKeepsNumbersFinite)
{
    for (int layout = 0; layout < 6; ++layout) {
        useLayout(layout);
        // Each layout takes every sixth seed, starting at its own number, so together the six
        // layouts use each seed from 0 to 9999 once.
        for (unsigned seed = static_cast<unsigned>(layout); seed < 10000; seed += 6) {
            Sweep sweep(seed);
            ScriptedDraws draws;
            draws.source().after = sweep.draws();
            // The page is drawn before the canvas settings and items, so the order of these draws
            // fixes what each seed produces.
            FakeCanvas canvas(sweep.page());
            canvas.gap = sweep.integer(0, 20);
            if (sweep.integer(0, 2) == 0)
                canvas.margins = { sweep.uniform(0, 40), sweep.uniform(0, 40), sweep.uniform(0, 40), sweep.uniform(0, 40) };
            // Zero views, rows and columns are all reachable, so degenerate grids are exercised
            // too.
            canvas.totalView = sweep.integer(0, 40);
            canvas.rows = sweep.integer(0, 6);
            canvas.cols = sweep.integer(0, 6);
            canvas.change = sweep.integer(0, 1);
            int items = sweep.integer(0, 30);
            for (int i = 0; i < items; ++i) {
                Rect frame { sweep.uniform(-50, 500), sweep.uniform(-50, 500), sweep.uniform(0, 500), sweep.uniform(0, 500) };
                // Picks a text item, a photo with no image, a photo of zero width and drawn height
                // (still an image unless the height also draws 0), or, in three cases of six, a
                // photo with both sides at least 1.
                switch (sweep.integer(0, 5)) {
                case 0:
                    canvas.addText(frame);
                    break;
                case 1:
                    canvas.addPhoto({}, frame);
                    break;
                case 2:
                    canvas.addPhoto({ 0, sweep.uniform(0, 4000) }, frame);
                    break;
                default:
                    canvas.addPhoto({ sweep.uniform(1, 4000), sweep.uniform(1, 4000) }, frame);
                }
            }
            LayoutDriver::layoutSubviews(canvas);
            // Only layouts 3 and 5 also get a chagePlace pass, after which strips and regions must
            // still pair up one to one.
            if (layout == 3 || layout == 5) {
                LayoutDriver::chagePlace(canvas);
                ASSERT_EQ(canvas.strips.size(), canvas.regions.size());
            }
            for (int i = 0; i < canvas.nodeCount(); ++i) {
                ASSERT_TRUE(finite(canvas.item(i).frame())) << "seed " << seed << " item " << i;
                ASSERT_TRUE(finite(canvas.photo(i).rect())) << "seed " << seed << " item " << i;
                ASSERT_TRUE(std::isfinite(canvas.item(i).rotation())) << "seed " << seed;
            }
        }
    }
}
