// Quitting with several changed windows, and Undo after a change of the
// page's orientation, as a user meets them: real keys and clicks, the
// answers of the prompts scripted so that each one asked is counted.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "canvas/ProjectFile.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"

namespace montrelle {
namespace {

class QuitAndUndoTest : public DesktopTest {
protected:
    void turnToPortraitThenUndo(bool thenRedo);
};

// Four windows, three of them changed: quitting asks about each changed
// one once (each answer saves it to a file of its own) and about nothing
// else. A fourth prompt would take the last answer, "Don't Save", and the
// files tell how many were asked. Closing a changed window first (Ctrl+W)
// asks about that one alone and leaves the others open; the quit then asks
// about the two left, never about the closed one.
TEST_F(QuitAndUndoTest, QuittingWithThreeChangedWindowsAsksThreeTimesAndNeverAboutAClosedOne)
{
    struct Case {
        const char* name;
        // Ctrl+W in the second window (changed) before Ctrl+Q in the first.
        bool closesOneFirst;
    };
    for (const Case& c : { Case { "ctrl-q", false }, Case { "ctrl-w", true } }) {
        SCOPED_TRACE(c.name);
        std::vector<std::filesystem::path> saved;
        std::string script;
        for (int i = 0; i < 3; ++i) {
            saved.push_back(m_folder / (std::string(c.name) + "-" + std::to_string(i) + ".montrelle"));
            script += "alert 0\nsave " + saved.back().string() + "\n";
        }
        script += "alert 1\n";
        std::vector<std::string> windows { launch(script) };
        ASSERT_FALSE(windows.front().empty());
        for (int n = 2; n <= 4; ++n) {
            press(windows.back(), "ctrl+n");
            std::string chooser = waitForChooser();
            ASSERT_FALSE(chooser.empty());
            press(chooser, "Return");
            std::string title = "^Untitled " + std::to_string(n) + " ";
            windows.push_back(waitForWindow(title));
            ASSERT_FALSE(windows.back().empty()) << "window " << n << " did not open";
            // Add Text: a change the title marks.
            press(windows.back(), "ctrl+t");
            ASSERT_FALSE(waitForWindow("^Untitled " + std::to_string(n) + "\\*").empty()) << "window " << n << " is not marked changed";
        }
        screenshot(windows[1], std::string("quit-") + c.name + "-before");

        if (c.closesOneFirst) {
            press(windows[1], "ctrl+w");
            ASSERT_TRUE(waitFor([&] { return windowsNamed("^Untitled 2").empty(); }, 30s)) << "the closed window stayed";
            EXPECT_TRUE(appRuns()) << "closing one window of four ended the application";
            for (const char* title : { "^Untitled —", "^Untitled 3\\*", "^Untitled 4\\*" })
                EXPECT_FALSE(windowsNamed(title).empty()) << title << " closed with the other";
        }
        press(windows[0], "ctrl+q");
        auto status = waitForExit(60s);
        ASSERT_TRUE(status.has_value()) << "the application is still running: a prompt too many was answered No";
        EXPECT_EQ(*status, 0);
        for (const auto& path : saved) {
            auto contents = ProjectFile::readRecords(readFile(path));
            ASSERT_FALSE(contents.isError()) << path << ": " << contents.error().message;
            int texts = 0;
            for (const auto& node : contents->nodes)
                texts += node.isText() ? 1 : 0;
            EXPECT_EQ(texts, 1) << path << " is not one of the changed pages";
        }
    }
}

// A progressive grey JPEG of 10000 x 10000 pixels in a hundred scans, all
// but its first few empty: a few kilobytes that keep a thumbnail thread
// reading for seconds (each scan walks every block of the picture), within
// every ceiling. Made from a small picture whose frame is given that size.
std::vector<uint8_t> slowProgressiveJpeg()
{
    BitmapContext context(16, 16);
    context.setFillColor(Color::rgb(0.5, 0.5, 0.5));
    context.fillRect({ 0, 0, 16, 16 });
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(JpegFile::encode(context.bitmap(), {}, [&](const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }).isError());
    // The baseline frame made a progressive one of 10000 x 10000, the scan
    // after it made that of the luma's DC terms, the same scan sent again
    // and again: libjpeg reads each as valid.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < bytes.size();) {
        if (bytes[i] != 0xFF || i < 2) {
            out.push_back(bytes[i++]);
            continue;
        }
        int marker = bytes[i + 1];
        size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        if (marker == 0xC0) {
            // One grey component.
            const uint8_t frame[] = { 0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x27, 0x10, 0x27, 0x10, 0x01, 0x01, 0x11, 0x00 };
            out.insert(out.end(), std::begin(frame), std::end(frame));
            i += 2 + length;
            continue;
        }
        if (marker == 0xDA) {
            const uint8_t scan[] = { 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00 };
            for (int n = 0; n < JpegFile::kMaxScans; ++n)
                out.insert(out.end(), std::begin(scan), std::end(scan));
            out.push_back(0xFF);
            out.push_back(0xD9);
            return out;
        }
        out.insert(out.end(), bytes.begin() + long(i), bytes.begin() + long(i + 2 + length));
        i += 2 + length;
    }
    ADD_FAILURE() << "no scan in the JPEG written";
    return out;
}

// Pictures holds files whose thumbnails take seconds each to read: Quit
// ends the process within a second all the same, the JPEG decodes stopped
// where they were and a whole PNG in Qt's reader not waited for.
TEST_F(QuitAndUndoTest, QuitWhilePicturesAreStillBeingReadEndsWithinASecond)
{
    std::filesystem::path pictures = m_folder / "home" / "Pictures";
    std::filesystem::create_directories(pictures);
    std::vector<uint8_t> slow = slowProgressiveJpeg();
    for (int i = 0; i < 6; ++i)
        std::ofstream(pictures / ("slow-" + std::to_string(i) + ".jpg"), std::ios::binary)
            .write(reinterpret_cast<const char*>(slow.data()), std::streamsize(slow.size()));
    {
        // 9000 x 9000 of one colour: a few hundred kilobytes that Qt's
        // reader inflates whole, with no way to stop it.
        BitmapContext big(9000, 9000);
        big.setFillColor(Color::rgb(0.2, 0.4, 0.6));
        big.fillRect({ 0, 0, 9000, 9000 });
        ASSERT_FALSE(ImageFile::writePNG(big.bitmap(), (pictures / "wide.png").string()).isError());
    }
    std::string window = launch("alert 1\n");
    ASSERT_FALSE(window.empty());
    // The thumbnail threads at work: a few tenths of a second of CPU seen,
    // however long a machine shared with other tests takes to give it.
    auto before = applicationWork();
    ASSERT_TRUE(before);
    ASSERT_TRUE(waitFor([&] {
        auto busy = applicationWork();
        return busy && busy->cpuTicks - before->cpuTicks > 30;
    }, 15s)) << "nothing was being read";

    quitEndsAtOnce(window);
}

// A filled Classic page turned to portrait from the Page panel (the focus
// in one of its margin fields, as after a look at them), the panel closed:
// Ctrl+Z gives back the landscape page pixel for pixel, every photo in its
// own cell, and Ctrl+Shift+Z the portrait one.
void QuitAndUndoTest::turnToPortraitThenUndo(bool thenRedo)
{
    std::filesystem::path photos = m_folder / "photos";
    ASSERT_TRUE(writeSixColouredPhotos(photos));
    // The folder to browse, its prompt to clear the page, then closing:
    // Quit, Don't Save.
    std::string window = launch("open-sheet " + photos.string() + "\nalert 0\nalert 0\nalert 1\n", {}, { "Home" });
    ASSERT_FALSE(window.empty());
    press(window, "alt+f");
    std::this_thread::sleep_for(300ms);
    pressHere("b");
    auto isRed = [](PixelARGB p) { return p.red > 200 && p.green < 50 && p.blue < 50; };
    ASSERT_TRUE(waitFor([&] { return colourSpread(screenshot(window, "portrait-0-filling"), kPane, isRed).count > 2000; }, 30s))
        << "the folder's photos did not fill the page";
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap before = settledScreenshot(window, "portrait-1-landscape");

    PagePanel panel = openPagePanel(window);
    ASSERT_FALSE(panel.id.empty()) << "the Page panel did not open";
    click(panel.shape.x + panel.shape.width / 2, panel.rowY(3)); // Top margin
    std::this_thread::sleep_for(300ms);
    click(panel.shape.x + panel.shape.width * 2 / 3, panel.rowY(2)); // Portrait
    std::this_thread::sleep_for(500ms);
    press(panel.id, "Escape");
    ASSERT_TRUE(waitFor([&] { return windowsNamed("^Page$").empty(); }, 10s)) << "the Page panel did not close";
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap portrait = settledScreenshot(window, "portrait-2-portrait");
    ASSERT_FALSE(samePage(portrait, before)) << "the page did not turn";

    press(window, "ctrl+z");
    Bitmap undone = settledScreenshot(window, "portrait-3-undone");
    EXPECT_TRUE(samePage(undone, before)) << "Ctrl+Z did not give the landscape page back as it was";

    if (thenRedo) {
        press(window, "ctrl+shift+z");
        Bitmap redone = settledScreenshot(window, "portrait-4-redone");
        EXPECT_TRUE(samePage(redone, portrait)) << "Ctrl+Shift+Z did not give the portrait page back";
    }
    quit(window);
}

TEST_F(QuitAndUndoTest, PortraitThenCtrlZRestoresThePagePixelForPixel)
{
    turnToPortraitThenUndo(false);
}

// The page put back at once, no glide between: on a busy machine the paint
// right after has time for a few items' pictures, and the others stand in
// with their former pictures, which here are larger than the items now.
TEST_F(QuitAndUndoTest, PortraitThenCtrlZThenCtrlShiftZGivesThePortraitPageBack)
{
    turnToPortraitThenUndo(true);
}

}
}
