#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "DesktopTest.h"
#include "PageShape.h"

namespace montrelle {
namespace {

// Chooses each of the six layouts from the layout popup with the mouse and
// the keys of the open popup, as a user does.
TEST_F(DesktopTest, EachLayoutOfThePopupRelaysThePage)
{
    // Quitting: "Yes", then "Don’t Save" for the changed page.
    std::string window = launch("alert 0\nalert 1\n");
    const char* names[] = { "classic", "grid", "focus", "free-style", "circular", "heart" };
    std::vector<PageShape> shapes;
    std::vector<Bitmap> shots;
    for (int item = 0; item < 6; ++item) {
        SCOPED_TRACE(names[item]);
        chooseLayout(window, item);
        ASSERT_FALSE(HasFatalFailure());
        // Moved items glide to their places: the page is looked at once two
        // screenshots in a row agree.
        Bitmap shot = settledScreenshot(window, std::string("layout-") + names[item]);
        ASSERT_FALSE(shot.isNull()) << "the window could not be read from the screen";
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
