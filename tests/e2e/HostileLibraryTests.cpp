// A photo library file under ~/Pictures that cannot be read, as an attacker
// or a damaged disk leaves one, costs the user nothing but its albums.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "support/Files.h"

namespace montrelle {
namespace {

// An AlbumData.xml whose nesting hides behind closings in a comment, four
// folders under ~/Pictures where the library search finds it: it once
// crashed every start. The window opens, and the status line says the
// file was left out: a line far longer than the page's own label.
TEST_F(DesktopTest, AStartWithAnAlbumFileThatCannotBeReadOpensItsWindowAndSaysSo)
{
    std::filesystem::path library = m_folder / "home/Pictures/Old photos/2019/Summer backup/iPhoto Library";
    std::filesystem::create_directories(library);
    ASSERT_TRUE(test::writeText(library / "AlbumData.xml", "<plist version=\"1.0\">" + test::nestingBehindAComment()));
    std::string window = launch("");
    ASSERT_FALSE(window.empty()) << "no window: the application did not start";
    // The page's label ("20 Images / 1600 × 1200 pixels") ends well short
    // of this; the notice names the file's whole path.
    constexpr int kNoticeReach = 600;
    Bitmap shot;
    EXPECT_TRUE(waitFor([&] { return statusLineReach(shot = screenshot(window, "hostile-library-start")) > kNoticeReach; }, 30s))
        << "the status line says nothing of the album file; it reaches column " << statusLineReach(shot);
    settledScreenshot(window, "hostile-library-notice");
    EXPECT_TRUE(appRuns());
    quit(window);
}

}
}
