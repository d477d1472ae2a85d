#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopTest.h"
#include "PageShape.h"

namespace montrelle {
namespace {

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
        shapes.push_back(PageShape::of(shot, kPane, shot.width() - 235));
        shots.push_back(shot);
    }
    for (size_t a = 0; a < shots.size(); ++a) {
        for (size_t b = a + 1; b < shots.size(); ++b) {
            EXPECT_GT(differingPixels(shots[a], shots[b]), 2000) << names[a] << " and " << names[b] << " look the same";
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
