// A text item through changes of the page's shape, as a user makes them:
// real keys and clicks in the Page panel, the page saved before and after.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "canvas/ProjectFile.h"

namespace montrelle {
namespace {

class TextPageChangeTest : public DesktopTest {
protected:
    // The records of the project saved at `path`.
    ProjectFile::Records read(const std::filesystem::path& path)
    {
        auto records = ProjectFile::readRecords(readFile(path));
        EXPECT_FALSE(records.isError()) << path;
        return records.isError() ? ProjectFile::Records {} : *records;
    }
    Size pageSize(const std::filesystem::path& path)
    {
        ProjectFile::Records records = read(path);
        return records.page ? records.page->pagesize() : Size {};
    }
};

// A Free Style page filled from a folder, a text typed on it and saved;
// then Portrait and Landscape from the Page panel, and saved again: the text
// has the frame and the font size it had, and lies above the photos still.
TEST_F(TextPageChangeTest, PortraitThenLandscapeGivesTheTextBackAboveThePhotos)
{
    std::filesystem::path photos = m_folder / "photos";
    ASSERT_TRUE(writeSixColouredPhotos(photos));
    std::filesystem::path saved = m_folder / "text.montrelle";
    // The folder to browse, its prompt to clear the page, the save panel.
    std::string window = launch("open-sheet " + photos.string() + "\nalert 0\nsave " + saved.string() + "\n");
    ASSERT_FALSE(window.empty());
    press(window, "alt+f");
    std::this_thread::sleep_for(300ms);
    pressHere("b");
    auto isRed = [](PixelARGB p) { return p.red > 200 && p.green < 50 && p.blue < 50; };
    ASSERT_TRUE(waitFor([&] { return colourSpread(screenshot(window, "text-page-0-filling"), kPane, isRed).count > 2000; }, 30s))
        << "the folder's photos did not fill the page";

    press(window, "ctrl+t");
    std::this_thread::sleep_for(500ms);
    type(window, "Hello");
    std::this_thread::sleep_for(300ms);
    saveOver(window, saved);
    std::vector<NodeViewProperty> before = read(saved).nodes;
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(before.back().isText()) << "the new text is not the front-most item";
    // Shots for whoever reads the run, never compared: the new text's
    // caret blinks, and a window that shows one never rests.
    screenshot(window, "text-page-1-before");

    // Landscape is the first of the two choices of the orientation row,
    // Portrait the second.
    auto orientation = [&](double across) {
        PagePanel panel = openPagePanel(window);
        ASSERT_FALSE(panel.id.empty()) << "the Page panel did not open";
        click(panel.shape.x + int(panel.shape.width * across), panel.rowY(2));
        std::this_thread::sleep_for(500ms);
        press(panel.id, "Escape");
        ASSERT_TRUE(waitFor([&] { return windowsNamed("^Page$").empty(); }, 10s)) << "the Page panel did not close";
    };
    orientation(2.0 / 3);
    screenshot(window, "text-page-2-portrait");
    saveOver(window, saved);
    EXPECT_EQ(pageSize(saved), (Size { 1200, 1600 })) << "the page did not turn to portrait";
    orientation(0.3);
    screenshot(window, "text-page-3-landscape");
    saveOver(window, saved);
    EXPECT_EQ(pageSize(saved), (Size { 1600, 1200 })) << "the page did not turn back to landscape";

    std::vector<NodeViewProperty> after = read(saved).nodes;
    ASSERT_EQ(after.size(), before.size());
    ASSERT_TRUE(after.back().isText()) << "the text went under the photos";
    EXPECT_EQ(after.back().nvpRect(), before.back().nvpRect());
    EXPECT_EQ(after.back().nfontSize(), before.back().nfontSize());
    quit(window);
}

}
}
