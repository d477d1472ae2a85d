// Change Style with real keys, on a page the user filled with photos and on
// one given only a gradient: the page changes its layout and keeps what was
// done to it, one Ctrl+Z gives the page back as it was, and the collage
// stays unsaved, so that Quit asks about it.

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "canvas/ProjectFile.h"
#include "layout/LayoutValue.h"
#include "platform/graphics/BitmapContext.h"

namespace montrelle {
namespace {

class ChangeStyleTest : public DesktopTest {
protected:
    // File › Change Style, the chooser's picture the keys reach, OK; the
    // page once it has settled.
    Bitmap changeStyle(const std::string& window, const std::vector<std::string>& chooserKeys, const std::string& shot)
    {
        press(window, "ctrl+shift+n");
        std::string chooser = waitForChooser();
        EXPECT_FALSE(chooser.empty());
        for (const std::string& keys : chooserKeys)
            press(chooser, keys);
        press(chooser, "Return");
        EXPECT_TRUE(waitFor([&] { return windowsNamed(kChooserTitle).empty(); }, 30s)) << "the chooser stayed up";
        EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
        Bitmap restyled = settledScreenshot(window, shot);
        EXPECT_FALSE(windowsNamed("\\*").empty()) << "the restyled collage is marked saved";
        return restyled;
    }

    // One Ctrl+Z gives back the page as it was before the restyle, still
    // unsaved, and Ctrl+Shift+Z the restyled page.
    void undoThenRedo(const std::string& window, const Bitmap& before, const Bitmap& restyled, const std::string& shot)
    {
        press(window, "ctrl+z");
        Bitmap undone = settledScreenshot(window, shot + "-undone");
        EXPECT_TRUE(samePage(undone, before, 1)) << "one Ctrl+Z did not give the page back as it was";
        EXPECT_FALSE(windowsNamed("\\*").empty()) << "the page put back is marked saved";
        press(window, "ctrl+shift+z");
        Bitmap redone = settledScreenshot(window, shot + "-redone");
        EXPECT_TRUE(samePage(redone, restyled, 1)) << "Ctrl+Shift+Z did not give the restyled page back";
    }

    // Quits; the records of the file the quit prompt's answer saved the
    // collage to.
    std::optional<ProjectFile::Records> quitSaving(const std::string& window, const std::filesystem::path& saved)
    {
        press(window, "ctrl+q");
        auto status = waitForExit(60s);
        EXPECT_TRUE(status.has_value()) << "the application is still running";
        EXPECT_EQ(status.value_or(-1), 0);
        if (!std::filesystem::exists(saved)) {
            ADD_FAILURE() << "Quit did not ask about the restyled collage";
            return std::nullopt;
        }
        auto contents = ProjectFile::readRecords(readFile(saved));
        if (contents.isError() || !contents->page) {
            ADD_FAILURE() << "the saved collage does not read back" << (contents.isError() ? ": " + contents.error().message : "");
            return std::nullopt;
        }
        return std::move(*contents);
    }
};

TEST_F(ChangeStyleTest, ChangeStyleKeepsEveryPhotoUndoesInOneStepAndLeavesTheCollageToSave)
{
    std::filesystem::path photos = m_folder / "photos";
    ASSERT_TRUE(writeSixColouredPhotos(photos));
    // Pixels of each photo's colour on the page pane.
    auto shownOf = [&](const Bitmap& shot, const Color& colour) {
        auto near = [](uint8_t shown, double wanted) { return std::abs(int(shown) - int(std::lround(wanted * 255))) <= 6; };
        return colourSpread(shot, kPane, [&](PixelARGB p) { return near(p.red, colour.red()) && near(p.green, colour.green()) && near(p.blue, colour.blue()); }).count;
    };
    std::filesystem::path saved = m_folder / "restyled.montrelle";
    // The folder to browse and its prompt to clear the page; at Quit, Save
    // into a file, and a "Don't Save" for any prompt past that one.
    std::string window = launch("open-sheet " + photos.string() + "\nalert 0\nalert 0\nsave " + saved.string() + "\nalert 1\n");
    ASSERT_FALSE(window.empty());
    press(window, "alt+f");
    std::this_thread::sleep_for(300ms);
    pressHere("b");
    ASSERT_TRUE(waitFor([&] {
        Bitmap shot = screenshot(window, "change-style-0-filling");
        for (const Color& colour : kSixColours)
            if (shownOf(shot, colour) < 1500)
                return false;
        return true;
    },
        30s)) << "the folder's photos did not fill the page";
    ASSERT_FALSE(waitForWindow("\\*").empty()) << "the filled page is not marked changed";
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap before = settledScreenshot(window, "change-style-1-free-style");

    // File › Change Style, then the chooser's first picture, "Classic".
    Bitmap restyled = changeStyle(window, { "Home" }, "change-style-2-classic");
    ASSERT_FALSE(samePage(restyled, before)) << "the page kept its layout";
    for (const Color& colour : kSixColours)
        EXPECT_GT(shownOf(restyled, colour), 1500) << "a photo left the page: " << colour.red() << " " << colour.green() << " " << colour.blue();
    undoThenRedo(window, before, restyled, "change-style-3");

    // Quit asks about this collage: the answer saves it, restyled.
    auto contents = quitSaving(window, saved);
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->page->ntype(), layoutvalue::kClassic);
    int withPhoto = 0;
    for (const auto& node : contents->nodes)
        withPhoto += !node.isText() && node.imgfile() && !node.imgfile()->empty() ? 1 : 0;
    EXPECT_EQ(withPhoto, 6);
}

TEST_F(ChangeStyleTest, ChangeStyleOnAPageWithoutPhotosKeepsItsGradientAndUndoesInOneStep)
{
    std::filesystem::path saved = m_folder / "gradient.montrelle";
    // At Quit, Save into a file, and a "Don't Save" for any prompt past
    // that one. The chooser's OK gives a "Free Style" page.
    std::string window = launch("alert 0\nsave " + saved.string() + "\nalert 1\n");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(windowsNamed("\\*").empty()) << "the new page is marked changed";
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap made = settledScreenshot(window, "restyle-gradient-0-made");

    // Format › Background… (its key is G), then its Gradient box: the
    // fourth stop of the panel's keys after Transparent, the fill and the
    // page's colour.
    press(window, "alt+o");
    std::this_thread::sleep_for(300ms);
    pressHere("g");
    std::string panel = waitForWindow("^Background$");
    ASSERT_FALSE(panel.empty()) << "the Background panel did not open";
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 3; ++i)
        press(panel, "Tab");
    press(panel, "space");
    ASSERT_FALSE(waitForWindow("\\*").empty()) << "the gradient did not mark the collage changed";
    press(panel, "Escape");
    ASSERT_TRUE(waitFor([&] { return windowsNamed("^Background$").empty(); }, 10s)) << "the Background panel did not close";
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap gradient = settledScreenshot(window, "restyle-gradient-1-gradient");
    ASSERT_FALSE(samePage(gradient, made)) << "the page shows no gradient";

    // File › Change Style, then the chooser's second picture, "Grid".
    Bitmap restyled = changeStyle(window, { "Home", "Right" }, "restyle-gradient-2-grid");
    ASSERT_FALSE(samePage(restyled, gradient)) << "the page kept its layout";
    undoThenRedo(window, gradient, restyled, "restyle-gradient-3");

    // Quit asks about this collage: the answer saves the grid, gradient
    // and all.
    auto contents = quitSaving(window, saved);
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->page->ntype(), layoutvalue::kGrid);
    EXPECT_TRUE(contents->page->isGradient());
}

}
}
