// The windows as a user of a Linux desktop meets them: a saved collage
// opened from the first chooser, the Window menu that finds a window behind
// another, new windows in front of a maximised one, and a smallest window
// that still shows the page. Real keys and clicks under a window manager.

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "canvas/ProjectFile.h"

namespace montrelle {
namespace {

class WindowListTest : public DesktopTest {
protected:
    // A saved Classic collage named `name`.montrelle in the test's folder.
    std::string savedCollage(const std::string& name)
    {
        auto bytes = ProjectFile::writeRecords({}, classicPage());
        EXPECT_FALSE(bytes.isError());
        std::filesystem::path path = m_folder / (name + ".montrelle");
        if (!bytes.isError())
            writeFile(path, *bytes);
        return path.string();
    }

    std::string activeWindow() const
    {
        auto found = lines(xdotool({ "getactivewindow" }));
        return found.empty() ? std::string() : found.front();
    }

    // Waits until the window is the one the manager gave the keyboard.
    bool becomesActive(const std::string& window)
    {
        return waitFor([&] { return activeWindow() == window; }, 10s);
    }
};

// At start the chooser's Open… (Alt+O) opens last week's collage in place of
// the new one: one window, on the collage, and no chooser left.
TEST_F(WindowListTest, TheChoosersOpenOpensASavedCollageInOneWindow)
{
    std::string saved = savedCollage("last-week");
    start("open " + saved + "\n");
    std::string chooser = waitForChooser();
    ASSERT_FALSE(chooser.empty());
    settledScreenshot(chooser, "window-list-chooser-with-open");
    press(chooser, "alt+o");
    std::string window = waitForWindow("^last-week");
    ASSERT_FALSE(window.empty()) << "the saved collage did not open";
    EXPECT_TRUE(waitFor([&] { return windowsNamed(kChooserTitle).empty(); }, 10s)) << "the chooser stayed up";
    // Given time to show anything else it would.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(applicationWindows(), std::vector<std::string> { window }) << "another window is open beside the collage";
    EXPECT_TRUE(windowsNamed("^Untitled").empty());
    quit(window);
}

// Three collages open: from the last one's Window menu the first is chosen
// by its number, and it comes to the front with the keyboard.
TEST_F(WindowListTest, TheWindowMenuListsTheOpenCollagesAndChoosingOneRaisesIt)
{
    std::vector<std::string> files { savedCollage("alpha"), savedCollage("beta"), savedCollage("gamma") };
    start("alert 1\n", files);
    std::string alpha = waitForWindow("^alpha");
    std::string gamma = waitForWindow("^gamma");
    ASSERT_FALSE(waitForWindow("^beta").empty());
    ASSERT_FALSE(alpha.empty());
    ASSERT_FALSE(gamma.empty());
    press(gamma, "alt+w");
    std::this_thread::sleep_for(500ms);
    // The open menu, for a person to see the three listed.
    Bitmap menu = grabScreenArea(displayName(), 0, 0, 1400, 1000);
    keepForAPerson(menu, "window-list-menu");
    pressHere("1");
    EXPECT_TRUE(becomesActive(alpha)) << "choosing the first collage did not bring its window to the front";

    press(alpha, "alt+w");
    std::this_thread::sleep_for(500ms);
    pressHere("3");
    EXPECT_TRUE(becomesActive(gamma));
}

// A window maximised by a double-click on its title bar; File › New and
// File › Open from it: each new window is the active one, in front.
TEST_F(WindowListTest, AWindowOpenedWhileAnotherIsMaximisedIsTheActiveOne)
{
    std::string other = savedCollage("other");
    std::string window = launch("open " + other + "\n");
    ASSERT_FALSE(window.empty());
    maximise(window);
    ASSERT_FALSE(HasFatalFailure());
    settledScreenshot(window, "window-list-maximised");

    press(window, "ctrl+n");
    press(waitForChooser(), "Return");
    std::string second = waitForWindow("^Untitled 2");
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(becomesActive(second)) << "the new window is not the active one";
    settledScreenshot(second, "window-list-new-over-maximised");

    press(window, "ctrl+o");
    std::string opened = waitForWindow("^other");
    ASSERT_FALSE(opened.empty());
    EXPECT_TRUE(becomesActive(opened)) << "the opened window is not the active one";
}

// Made as small as the manager lets it, the window keeps room for the page
// beside the photo sources and the editing pane.
TEST_F(WindowListTest, TheWindowCannotBeMadeSmallerThanThePageNeeds)
{
    std::string window = launch("alert 1\n");
    ASSERT_FALSE(window.empty());
    xdotool({ "windowsize", "--sync", window, "384", "667" });
    std::this_thread::sleep_for(500ms);
    auto shrunk = geometry(window);
    ASSERT_TRUE(shrunk.has_value());
    Bitmap shot = settledScreenshot(window, "window-list-smallest");
    // The pane and divider, at least 360 points of page room, and the
    // editing pane beside it.
    EXPECT_GE(shrunk->width, 150 + 4 + 360);
    EXPECT_GE(shrunk->height, 270);
    // The page's room, the container's grey around the page, keeps its
    // least size, and the page shows inside it.
    auto isRoom = [](PixelARGB p) { return std::abs(p.red - 0x88) < 6 && p.red == p.green && p.green == p.blue; };
    int roomWidth = 0;
    for (int x = 0; x < shot.width(); ++x)
        roomWidth += isRoom(shot.pixel(x, 100)) ? 1 : 0;
    EXPECT_GE(roomWidth, 360);
    int roomHeight = 0;
    for (int y = 0; y < shot.height(); ++y)
        roomHeight += isRoom(shot.pixel(kPane + 2, y)) ? 1 : 0;
    EXPECT_GE(roomHeight, 270);
    int page = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = kPane; x < kPane + roomWidth; ++x) {
            PixelARGB p = shot.pixel(x, y);
            page += p.red > 200 && p.green > 200 && p.blue > 200 ? 1 : 0;
        }
    EXPECT_GT(page, 300 * 200) << "the page shows less than 300 x 200 pixels";
}

}
}
