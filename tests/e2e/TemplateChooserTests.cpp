// A new collage starts at the template chooser: each of its six pictures,
// double-clicked with the real pointer, gives a page in its layout.

#include <string>
#include <vector>

#include "DesktopTest.h"
#include "PageShape.h"

namespace montrelle {
namespace {

// Where the chooser shows a picture: its place in rows of three, from the
// chooser window's top left corner.
struct Picture {
    const char* name;
    int column;
    int row;
};

// The first picture's middle and the grid the pictures lie on, in pixels.
constexpr int kFirstX = 103;
constexpr int kFirstY = 100;
constexpr int kStepX = 184;
constexpr int kStepY = 160;

bool isSelectionColour(PixelARGB p)
{
    return p.red >= 0xD0 && p.green <= 0x60 && p.blue >= 0x60 && p.blue <= 0xB0;
}

TEST_F(DesktopTest, DoubleClickingEachChooserPictureGivesAPageInThatLayout)
{
    // Quitting: "Yes"; a chosen page is unchanged, so nothing to save.
    start("alert 0\n");
    const Picture pictures[] = { { "classic", 0, 0 }, { "grid", 1, 0 }, { "focus", 2, 0 }, { "free-style", 0, 1 },
        { "circular", 1, 1 }, { "heart", 2, 1 } };
    std::string window;
    std::vector<PageShape> shapes;
    std::vector<Bitmap> shots;
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        // The first chooser comes by itself; later ones from Change Style.
        if (!window.empty())
            press(window, "ctrl+shift+n");
        std::string chooser = waitForChooser();
        ASSERT_FALSE(chooser.empty());
        Bitmap shown = settledScreenshot(chooser, std::string("chooser-before-") + picture.name);
        ASSERT_FALSE(shown.isNull()) << "the chooser could not be read from the screen";
        if (window.empty()) {
            // The chooser alone on the screen, "Free Style" selected.
            EXPECT_TRUE(windowsNamed("^Untitled").empty()) << "the document window came before a page was chosen";
            EXPECT_GT(colourSpread(shown, 0, isSelectionColour).count, 200) << "no picture is selected";
        }
        auto at = geometry(chooser);
        ASSERT_TRUE(at.has_value());
        int x = at->x + kFirstX + kStepX * picture.column;
        int y = at->y + kFirstY + kStepY * picture.row;
        EXPECT_EQ(xdotool({ "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1" }).status, 0);
        ASSERT_TRUE(waitFor([&] { return windowsNamed(kChooserTitle).empty(); }, 30s)) << "the double-click left the chooser up";
        if (window.empty()) {
            ASSERT_TRUE(waitFor([&] {
                auto found = windowsNamed("^Untitled");
                window = found.empty() ? std::string() : found.front();
                return !window.empty();
            },
                30s))
                << "no document window after the double-click";
        }
        Bitmap shot = settledScreenshot(window, std::string("chooser-page-") + picture.name);
        ASSERT_FALSE(shot.isNull());
        // Between the photo sources and the editing pane.
        shapes.push_back(PageShape::of(shot, kPane, shot.width() - 235));
        shots.push_back(shot);
    }
    for (size_t a = 0; a < shots.size(); ++a) {
        for (size_t b = a + 1; b < shots.size(); ++b) {
            EXPECT_GT(differingPixels(shots[a], shots[b]), 2000) << pictures[a].name << " and " << pictures[b].name << " look the same";
        }
    }
    // "Classic", "Grid" and "Focus" cut the page into straight cells; the
    // free layouts tilt their items. Their tilts are drawn at random and a
    // few items can come out nearly upright: a plainly circular page has
    // measured 0.63, so the bound sits between that and the straight ones.
    for (int item : { 0, 1, 2 })
        EXPECT_GT(shapes[size_t(item)].alignedEdges(), 0.8) << pictures[item].name;
    for (int item : { 3, 4, 5 })
        EXPECT_LT(shapes[size_t(item)].alignedEdges(), 0.75) << pictures[item].name;
    // The grid's 5 columns start at the same places on every row.
    EXPECT_LE(shapes[1].columnStarts().size(), 10u);
    // "Focus" has one cell far wider than the grid's.
    EXPECT_GT(shapes[2].longestRun, shapes[1].longestRun * 2);
    quit(window);
}

}
}
