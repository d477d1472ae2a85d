#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopTest.h"

namespace montrelle {
namespace {

// The page as a screenshot shows it: the rows of the central area with the
// columns where an item's edge lies, an item being the near-white of an
// empty slot against the page's grey.
struct PageShape {
    // For each sampled row, the x of every rising and falling item edge.
    std::vector<std::vector<int>> edges;
    // The longest run of item pixels on any sampled row.
    int longestRun = 0;
    int pageWidth = 0;

    static bool isItem(PixelARGB p) { return p.red >= 0xF3 && p.green >= 0xF3 && p.blue >= 0xF3; }
    static bool isWindow(PixelARGB p) { return p.red == 0xEF && p.green == 0xEF && p.blue == 0xEF; }

    static PageShape of(const Bitmap& shot, int left, int right)
    {
        PageShape shape;
        int middle = shot.height() / 2;
        // The page's extent on the middle row: what is not the window's grey.
        int from = left;
        while (from < right && isWindow(shot.pixel(from, middle)))
            ++from;
        int to = right;
        while (to > from && isWindow(shot.pixel(to, middle)))
            --to;
        shape.pageWidth = to - from;
        int top = middle;
        while (top > 0 && !isWindow(shot.pixel((from + to) / 2, top)))
            --top;
        int bottom = middle;
        while (bottom < shot.height() - 1 && !isWindow(shot.pixel((from + to) / 2, bottom)))
            ++bottom;
        for (int y = top + 12; y < bottom - 12; y += 6) {
            std::vector<int> row;
            bool inside = false;
            int runStart = 0;
            for (int x = from + 2; x < to - 2; ++x) {
                bool item = isItem(shot.pixel(x, y));
                if (item != inside) {
                    row.push_back(x);
                    if (item)
                        runStart = x;
                    else
                        shape.longestRun = std::max(shape.longestRun, x - runStart);
                    inside = item;
                }
            }
            shape.edges.push_back(row);
        }
        return shape;
    }

    // How many of the item edges of one row lie, within a pixel, on an edge
    // of the row below: cells cut straight share them; tilted items don't.
    double alignedEdges() const
    {
        int shared = 0;
        int all = 0;
        for (size_t i = 0; i + 1 < edges.size(); ++i) {
            for (int x : edges[i]) {
                ++all;
                const auto& next = edges[i + 1];
                if (std::any_of(next.begin(), next.end(), [x](int n) { return std::abs(n - x) <= 1; }))
                    ++shared;
            }
        }
        return all ? double(shared) / all : 0;
    }

    // The columns where items start, over all rows with items.
    std::set<int> columnStarts() const
    {
        std::set<int> starts;
        for (const auto& row : edges) {
            for (size_t k = 0; k < row.size(); k += 2)
                starts.insert(row[k] / 3);
        }
        return starts;
    }
};

int windowWidth(const std::string& geometry)
{
    std::istringstream lines(geometry);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("WIDTH=", 0) == 0)
            return std::stoi(line.substr(6));
    }
    return 0;
}

// Chooses each of the six layouts from the layout popup with the mouse and
// the keys of the open popup, as a user does.
TEST_F(DesktopTest, EachLayoutOfThePopupRelaysThePage)
{
    // Quitting: "Yes", then "Don’t Save" for the changed page.
    std::string window = launch("alert 0\nalert 1\n");
    auto geometry = xdotool({ "getwindowgeometry", "--shell", window });
    int width = windowWidth(geometry.output);
    ASSERT_GT(width, 0) << geometry.output;
    // The popup sits at the top of the editing pane on the window's right.
    const int popupX = width - 92;
    const int popupY = 67;
    const char* names[] = { "classic", "grid", "focus", "free-style", "circular", "heart" };
    std::vector<PageShape> shapes;
    std::vector<Bitmap> shots;
    for (int item = 0; item < 6; ++item) {
        SCOPED_TRACE(names[item]);
        // The open popup is a window of its own: the keys wait for it, and
        // the page is looked at once it has gone.
        size_t shown = applicationWindows().size();
        click(popupX, popupY);
        ASSERT_TRUE(waitFor([&] { return applicationWindows().size() > shown; }, 20s)) << "the popup did not open";
        pressHere("Home");
        for (int k = 0; k < item; ++k)
            pressHere("Down");
        pressHere("Return");
        ASSERT_TRUE(waitFor([&] { return applicationWindows().size() == shown; }, 20s)) << "the popup did not close";
        // Moved items glide to their places: the page is looked at once two
        // screenshots in a row agree.
        Bitmap shot = settledScreenshot(window, std::string("layout-") + names[item]);
        if (shot.isNull())
            GTEST_SKIP() << "ImageMagick's import is not installed";
        // Between the photo sources and the editing pane.
        shapes.push_back(PageShape::of(shot, 262, shot.width() - 235));
        shots.push_back(shot);
    }
    for (size_t a = 0; a < shots.size(); ++a) {
        for (size_t b = a + 1; b < shots.size(); ++b) {
            int differing = 0;
            for (int y = 0; y < shots[a].height(); y += 2)
                for (int x = 0; x < shots[a].width(); x += 2)
                    differing += !(shots[a].pixel(x, y) == shots[b].pixel(x, y));
            EXPECT_GT(differing, 2000) << names[a] << " and " << names[b] << " look the same";
        }
    }
    // "Classic", "Grid" and "Focus" cut the page into straight cells; the
    // free layouts tilt their items.
    for (int item : { 0, 1, 2 })
        EXPECT_GT(shapes[size_t(item)].alignedEdges(), 0.8) << names[item];
    for (int item : { 3, 4, 5 })
        EXPECT_LT(shapes[size_t(item)].alignedEdges(), 0.6) << names[item];
    // The grid's 5 columns start at the same places on every row.
    EXPECT_LE(shapes[1].columnStarts().size(), 10u);
    // "Focus" has one cell far wider than the grid's.
    EXPECT_GT(shapes[2].longestRun, shapes[1].longestRun * 2);
    quit(window);
}

}
}
