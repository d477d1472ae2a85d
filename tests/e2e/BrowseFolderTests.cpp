// File › Browse Folder… as a user meets it: the folder's photos on the page,
// a photo copied into the folder joining them, and a photo dragged in from
// a file manager afterwards landing on one of them.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "canvas/ProjectFile.h"
#include "platform/graphics/BitmapContext.h"
#include "support/PixelCompare.h"

namespace montrelle {
namespace {

struct Colour {
    const char* name;
    int red;
    int green;
    int blue;
};

bool near(PixelARGB p, const Colour& c)
{
    return std::abs(p.red - c.red) <= 6 && std::abs(p.green - c.green) <= 6 && std::abs(p.blue - c.blue) <= 6;
}

// Whether the page shows a patch of the colour: photos of a scattered page
// may lie over one another, so a visible strip is enough.
bool showsColour(const Bitmap& shot, const Colour& colour)
{
    int seen = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = kPane; x < shot.width(); x += 2)
            seen += near(shot.pixel(x, y), colour);
    }
    return seen >= 100;
}

// A point of the page deep inside an area of the colour, or none.
std::optional<std::pair<int, int>> pointInside(const Bitmap& shot, const Colour& colour)
{
    constexpr int kReach = 10;
    if (shot.isNull())
        return std::nullopt;
    for (int y = kReach; y < shot.height() - kReach; y += 4) {
        for (int x = kPane + kReach; x < shot.width() - kReach; x += 4) {
            if (!near(shot.pixel(x, y), colour))
                continue;
            bool inside = true;
            for (int dy = -kReach; dy <= kReach && inside; dy += 5)
                for (int dx = -kReach; dx <= kReach && inside; dx += 5)
                    inside = near(shot.pixel(x + dx, y + dy), colour);
            if (inside)
                return std::pair { x, y };
        }
    }
    return std::nullopt;
}

class BrowseFolderTest : public DesktopTest {
protected:
    // A photo of one colour, named after it, as a PNG, JPEG or TIFF by
    // the extension.
    std::filesystem::path photo(const std::filesystem::path& folder, const Colour& colour, int width = 400, int height = 300,
        const std::string& extension = ".png")
    {
        BitmapContext context(width, height);
        context.setFillColor(Color::rgb(colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0));
        context.fillRect({ 0, 0, double(width), double(height) });
        std::filesystem::path path = folder / (std::string(colour.name) + extension);
        auto written = extension == ".jpg" ? ImageFile::writeJPEG(context.bitmap(), path.string(), 0.95)
            : extension == ".tiff"         ? ImageFile::writeTIFF(context.bitmap(), path.string())
                                           : ImageFile::writePNG(context.bitmap(), path.string());
        EXPECT_FALSE(written.isError()) << path;
        return path;
    }

};

TEST_F(BrowseFolderTest, TheFoldersPhotosFillThePageFollowTheFolderAndTakeADrop)
{
    const Colour red { "red", 230, 30, 30 }, green { "green", 30, 200, 60 }, blue { "blue", 40, 60, 220 },
        yellow { "yellow", 240, 220, 40 }, magenta { "magenta", 220, 40, 220 }, cyan { "cyan", 40, 220, 230 };
    std::filesystem::path photos = m_folder / "photos";
    std::filesystem::create_directories(photos);
    for (const Colour& c : { red, green, blue, yellow })
        photo(photos, c);
    std::filesystem::path outside = m_folder / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::path fifth = photo(outside, magenta);
    std::filesystem::path dropped = photo(outside, cyan);

    // The page of the template chooser has slots: the prompt comes, and
    // its first button clears the page for the folder.
    std::filesystem::path saved = m_folder / "browsed.montrelle";
    std::string window = launch("open-sheet " + photos.string() + "\nalert 0\nsave " + saved.string() + "\nalert 0\n");
    ASSERT_FALSE(window.empty());
    auto placed = geometry(window);
    ASSERT_TRUE(placed.has_value());
    press(window, "alt+f");
    std::this_thread::sleep_for(300ms);
    pressHere("b");

    auto shows = [&](std::initializer_list<Colour> colours, const char* name) {
        Bitmap shot = settledScreenshot(window, name);
        return !shot.isNull() && std::all_of(colours.begin(), colours.end(), [&](const Colour& c) { return showsColour(shot, c); });
    };
    ASSERT_TRUE(waitFor([&] { return shows({ red, green, blue, yellow }, "browse-four"); }, 30s))
        << "the folder's four photos are not all on the page";

    // A fifth copied in joins them once the window is looked at again: it
    // becomes the active window after another.
    std::filesystem::copy_file(fifth, photos / fifth.filename());
    const int sourceX = placed->x + placed->width + 60;
    const int sourceY = placed->y + 100;
    ChildProcess source({ MONTRELLE_BINARY_DIR "/tests/e2e/dragsource/e2e_drag_source", std::to_string(sourceX), std::to_string(sourceY), dropped.string() },
        { { "DISPLAY", displayName() }, { "QT_QPA_PLATFORM", "xcb" } });
    std::vector<std::string> sources;
    ASSERT_TRUE(waitFor([&] { return !(sources = windowsNamed("Drag source")).empty(); }, 30s)) << "the drag source did not appear";
    const std::string sourceWindow = sources.front();
    xdotool({ "windowfocus", "--sync", sourceWindow });
    std::this_thread::sleep_for(300ms);
    xdotool({ "windowfocus", "--sync", window });
    ASSERT_TRUE(waitFor([&] { return shows({ red, green, blue, yellow, magenta }, "browse-five"); }, 30s))
        << "the fifth photo did not join the page";

    // The cyan photo dragged from the other program onto one of the
    // folder's photos, wherever one shows a wide enough patch.
    Bitmap before = settledScreenshot(window, "browse-before-drop");
    std::optional<std::pair<int, int>> target;
    for (const Colour& c : { red, green, blue, yellow, magenta }) {
        if (!target)
            target = pointInside(before, c);
    }
    ASSERT_TRUE(target) << "no photo shows a patch to drop on";
    std::pair<int, int> onPhoto { placed->x + target->first, placed->y + target->second };
    dragFrom({ sourceX + 80, sourceY + 80 }, onPhoto);
    EXPECT_TRUE(waitFor([&] {
        Bitmap shot = screenshot(window, "browse-after-drop");
        return !shot.isNull() && near(shot.pixel(target->first, target->second), cyan);
    },
        20s))
        << "the dropped photo did not land on the photo under the pointer";

    // The page saves what it shows: the dropped photo and the four folder
    // photos it left in place.
    saveOver(window, saved);
    auto contents = ProjectFile::readRecords(readFile(saved));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    int fromFolder = 0;
    int holdingDropped = 0;
    for (const auto& node : contents->nodes) {
        auto file = node.imgfile();
        fromFolder += file && std::filesystem::path(*file).parent_path() == photos;
        holdingDropped += file == std::optional<std::string>(dropped.string());
    }
    EXPECT_EQ(fromFolder, 4);
    EXPECT_EQ(holdingDropped, 1);
    quit(window);
}

// File › Browse Folder on a new "Classic" page with a folder of photos
// smaller than its cells, exported, saved and opened again: the export of
// the reopened page is the export made before saving. The photos once
// showed at their own size until the page was saved, and filled their
// cells once it was opened.
TEST_F(BrowseFolderTest, SmallPhotosOfABrowsedFolderReopenAsTheyWereExported)
{
    const Colour red { "red", 230, 30, 30 }, green { "green", 30, 200, 60 }, blue { "blue", 40, 60, 220 },
        yellow { "yellow", 240, 220, 40 };
    std::filesystem::path photos = m_folder / "photos";
    std::filesystem::create_directories(photos);
    photo(photos, red, 240, 180, ".jpg");
    photo(photos, green, 180, 240, ".jpg");
    photo(photos, blue, 120, 90, ".png");
    photo(photos, yellow, 90, 120, ".tiff");
    std::filesystem::path before = m_folder / "before.png", after = m_folder / "after.png", saved = m_folder / "small.montrelle";

    // The folder and its prompt to clear the page, the export and No to
    // opening its folder, the save, then Quit.
    std::string window = launch("open-sheet " + photos.string() + "\nalert 0\nsave " + before.string() + "\nalert 1\nsave "
            + saved.string() + "\nalert 0\n",
        {}, { "Home" });
    ASSERT_FALSE(window.empty());
    press(window, "alt+f");
    std::this_thread::sleep_for(300ms);
    pressHere("b");
    auto showsAll = [&](const char* name) {
        return waitFor([&] {
            Bitmap shot = settledScreenshot(window, name);
            return !shot.isNull() && showsColour(shot, red) && showsColour(shot, green) && showsColour(shot, blue) && showsColour(shot, yellow);
        },
            30s);
    };
    ASSERT_TRUE(showsAll("small-browsed")) << "the folder's photos are not all on the page";
    exportToDisk(window, before);
    ASSERT_FALSE(HasFatalFailure());
    saveOver(window, saved);
    quit(window);

    // Opened again: the export, No to its folder, then Quit.
    window = launch("save " + after.string() + "\nalert 1\nalert 0\n", { saved.string() });
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(showsAll("small-reopened")) << "the reopened page does not show the photos";
    exportToDisk(window, after);
    ASSERT_FALSE(HasFatalFailure());
    quit(window);

    std::optional<Bitmap> exported = exportedPicture(before);
    std::optional<Bitmap> reexported = exportedPicture(after);
    ASSERT_TRUE(exported && reexported) << "an export does not read";
    keepForAPerson(*exported, "small-export-before-saving");
    keepForAPerson(*reexported, "small-export-reopened");
    EXPECT_EQ(test::differingPixels(*exported, *reexported), 0) << "the reopened page exports other pixels";
}

// F5 after a Browse Folder starts the slideshow over the whole window
// (the key once also meant Refresh Folder, and then meant nothing), and
// Escape brings the page back.
TEST_F(BrowseFolderTest, F5AfterBrowseFolderStartsTheSlideshow)
{
    const Colour red { "red", 230, 30, 30 }, green { "green", 30, 200, 60 };
    std::filesystem::path photos = m_folder / "photos";
    std::filesystem::create_directories(photos);
    for (const Colour& c : { red, green })
        photo(photos, c);
    // The folder, its prompt to clear the page, then closing: Quit, Don't
    // Save.
    std::string window = launch("open-sheet " + photos.string() + "\nalert 0\nalert 0\nalert 1\n");
    ASSERT_FALSE(window.empty());
    press(window, "alt+f");
    std::this_thread::sleep_for(300ms);
    pressHere("b");
    ASSERT_TRUE(waitFor([&] {
        Bitmap shot = settledScreenshot(window, "f5-0-browsed");
        return !shot.isNull() && showsColour(shot, red) && showsColour(shot, green);
    },
        30s))
        << "the folder's photos are not on the page";
    // The thumbnail strip, low in the left pane, is white while the page
    // shows; the slides cover it.
    auto strip = [&](const char* name) {
        Bitmap shot = screenshot(window, name);
        return shot.isNull() ? PixelARGB {} : shot.pixel(kPane / 2, shot.height() * 3 / 4);
    };
    auto isWhite = [](PixelARGB p) { return p.red > 240 && p.green > 240 && p.blue > 240; };
    ASSERT_TRUE(isWhite(strip("f5-1-page")));

    press(window, "F5");
    EXPECT_TRUE(waitFor([&] { return !isWhite(strip("f5-2-slideshow")); }, 10s)) << "F5 did not start the slideshow";
    press(window, "Escape");
    EXPECT_TRUE(waitFor([&] { return isWhite(strip("f5-3-back")); }, 10s)) << "Escape did not bring the page back";
    quit(window);
}

}
}
