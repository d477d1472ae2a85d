// A project whose photo lies on a mount that has stalled, as a user meets
// one: the photo's first bytes arrive and the rest never does. The window
// still paints, the photo is named unreadable once its read is given up,
// and Quit ends the application whether the read is still waited for or
// has been given up with its thread still stuck in the file.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "support/StalledFile.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;

class StalledPhotoTest : public DesktopTest {
protected:
    // A Free Style page of one photo item, its photo the stalled file.
    std::filesystem::path projectOf(const std::string& photo)
    {
        CreatingCardProperty page;
        page.setNvpRect({ { 40, 30 }, { 1000, 760 } });
        page.setNtype(4);
        page.setPagesize({ 1600, 1200 });
        page.setNrow(4);
        page.setNcol(5);
        page.setNtotal(1);
        std::filesystem::path path = m_folder / "stalled.montrelle";
        EXPECT_FALSE(writeProject(path, { photoRecord(photo, { { 100, 100 }, { 400, 300 } }, 0, { { 0, 0 }, { 400, 300 } }, 0) }, page).isError());
        return path;
    }

    // Whether the window has painted: a window that never did shows the
    // display's black, the painted one its light panes and page.
    static bool painted(const Bitmap& shot)
    {
        if (shot.isNull())
            return false;
        int64_t light = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) {
                PixelARGB p = shot.pixel(x, y);
                light += p.red > 0xA0 && p.green > 0xA0 && p.blue > 0xA0;
            }
        return light * 16 * 3 > int64_t(shot.width()) * shot.height();
    }

    // A PNG's signature arrives; nothing after it ever does.
    static std::vector<uint8_t> pngSignature() { return { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' }; }
};

TEST_F(StalledPhotoTest, TheWindowPaintsAndQuitsWhileThePhotosReadIsWaitedFor)
{
    test::StalledFile stalled(m_folder.string(), "photo.png", pngSignature(), 200'000);
    if (!stalled.mounted())
        GTEST_SKIP() << stalled.reason();
    std::string window = launch("alert 1\n", { projectOf(stalled.path()).string() });
    ASSERT_FALSE(window.empty());
    Bitmap shot;
    EXPECT_TRUE(waitFor([&] { return painted(shot = screenshot(window, "stalled-photo-waiting")); }, 30s))
        << "the window never painted";
    EXPECT_GT(stalled.readsWaiting(), 0) << "the photo's read was not stuck";
    quitEndsAtOnce(window);
}

TEST_F(StalledPhotoTest, ThePhotoIsNamedUnreadableAndQuitEndsWithItsReadStillStuck)
{
    test::StalledFile stalled(m_folder.string(), "photo.png", pngSignature(), 200'000);
    if (!stalled.mounted())
        GTEST_SKIP() << stalled.reason();
    std::string window = launch("alert 1\n", { projectOf(stalled.path()).string() });
    ASSERT_FALSE(window.empty());
    // The page's label ends well short of this; the notice names the
    // photo's whole path.
    constexpr int kNoticeReach = 600;
    Bitmap shot;
    EXPECT_TRUE(waitFor([&] {
        shot = screenshot(window, "stalled-photo-unreadable");
        return painted(shot) && statusLineReach(shot) > kNoticeReach;
    },
        30s)) << "the window never painted, or its status line says nothing of the photo (it reaches column "
              << statusLineReach(shot) << ")";
    // Given up, the read still waits in the file.
    EXPECT_GT(stalled.readsWaiting(), 0);
    quitEndsAtOnce(window);
}

}
}
