// The window the user works in only scales the page: the same photos browsed
// onto the same page in the window at its first size and in a maximised one
// export to pictures whose items have the same size on the page.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "platform/graphics/BitmapContext.h"

namespace montrelle {
namespace {

// Twenty photos of 400 × 300 pixels, each of a hue of its own, one for each
// slot of the default page: browsed, slot k shows photo k.
constexpr int kPhotos = 20;

struct Rgb {
    int red, green, blue;
};

Rgb hueOf(int k)
{
    // Full saturation, 18° apart: neighbours differ by 60 or more in a
    // channel, far beyond a scaled photo's rounding.
    double h = k * 360.0 / kPhotos / 60.0;
    double x = 1 - std::abs(std::fmod(h, 2.0) - 1);
    double r = 0, g = 0, b = 0;
    switch (int(h)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
    }
    auto channel = [](double v) { return int(std::lround(v * 230)); };
    return { channel(r), channel(g), channel(b) };
}

bool writeHuedPhotos(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    for (int k = 0; k < kPhotos; ++k) {
        Rgb c = hueOf(k);
        BitmapContext context(400, 300);
        context.setFillColor(Color::rgb(c.red / 255.0, c.green / 255.0, c.blue / 255.0));
        context.fillRect({ 0, 0, 400, 300 });
        // Named so that the folder lists them in this order.
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.png", k);
        if (ImageFile::writePNG(context.bitmap(), (folder / name).string()).isError())
            return false;
    }
    return true;
}

// What an exported picture shows of one photo: the photo's visible pixels
// as a turned rectangle, by their second moments (a solid w × h rectangle
// has variances (w² − 1) / 12 and (h² − 1) / 12 along its sides, whatever
// its turn), and the longest line across them.
struct Shown {
    int pixels = 0;
    double length = 0;
    double breadth = 0;
    double diameter = 0;
    // Nothing lies over it: its pixels fill the rectangle their moments
    // give, in the photos' own proportions.
    bool whole = false;
};

bool near(PixelARGB p, Rgb colour)
{
    return std::abs(p.red - colour.red) <= 6 && std::abs(p.green - colour.green) <= 6 && std::abs(p.blue - colour.blue) <= 6;
}

// Each photo as the picture shows it, in photo order.
std::vector<Shown> shownPhotos(const Bitmap& picture)
{
    const int width = picture.width(), height = picture.height();
    // Which photo each pixel shows, or -1.
    std::vector<int> photo(size_t(width) * size_t(height), -1);
    std::vector<Rgb> hues;
    for (int k = 0; k < kPhotos; ++k)
        hues.push_back(hueOf(k));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            PixelARGB p = picture.pixel(x, y);
            for (int k = 0; k < kPhotos; ++k)
                if (near(p, hues[size_t(k)])) {
                    photo[size_t(y) * size_t(width) + size_t(x)] = k;
                    break;
                }
        }
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= width || y >= height ? -1 : photo[size_t(y) * size_t(width) + size_t(x)]; };
    struct Sums {
        double x = 0, y = 0, xx = 0, yy = 0, xy = 0;
        std::vector<std::pair<int, int>> edge;
    };
    std::vector<Sums> sums(kPhotos);
    std::vector<Shown> shown(kPhotos);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int k = at(x, y);
            if (k < 0)
                continue;
            Sums& s = sums[size_t(k)];
            ++shown[size_t(k)].pixels;
            s.x += x;
            s.y += y;
            s.xx += double(x) * x;
            s.yy += double(y) * y;
            s.xy += double(x) * y;
            if (at(x - 1, y) != k || at(x + 1, y) != k || at(x, y - 1) != k || at(x, y + 1) != k)
                s.edge.emplace_back(x, y);
        }
    for (int k = 0; k < kPhotos; ++k) {
        Shown& shape = shown[size_t(k)];
        const Sums& s = sums[size_t(k)];
        if (shape.pixels < 100)
            continue;
        double n = shape.pixels;
        double mx = s.x / n, my = s.y / n;
        double sxx = s.xx / n - mx * mx, syy = s.yy / n - my * my, sxy = s.xy / n - mx * my;
        double mid = (sxx + syy) / 2;
        double spread = std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
        shape.length = std::sqrt(12 * (mid + spread) + 1);
        shape.breadth = std::sqrt(12 * (mid - spread) + 1);
        // A whole photo's pixels fill its rectangle to a few hundredths of
        // a per cent; one with a corner covered misses by a few tenths.
        shape.whole = std::abs(shape.length * shape.breadth - n) < 0.0015 * n && std::abs(shape.length / shape.breadth - 4.0 / 3.0) < 0.01;
        for (int degrees = 0; degrees < 180; ++degrees) {
            double c = std::cos(degrees * M_PI / 180), d = std::sin(degrees * M_PI / 180);
            double low = INFINITY, high = -INFINITY;
            for (auto [x, y] : s.edge) {
                double along = x * c + y * d;
                low = std::min(low, along);
                high = std::max(high, along);
            }
            shape.diameter = std::max(shape.diameter, high - low + 1);
        }
    }
    return shown;
}

class WindowSizeTest : public DesktopTest { };

struct ChosenLayout {
    const char* name;
    int popupIndex;
};

// Named by its layout in the test's name.
void PrintTo(const ChosenLayout& layout, std::ostream* out)
{
    *out << layout.name;
}

// One layout a test, each in an application of its own: the three run side
// by side rather than one after another in one long test.
class WindowSizeLayoutTest : public WindowSizeTest, public ::testing::WithParamInterface<ChosenLayout> { };

INSTANTIATE_TEST_SUITE_P(Layouts, WindowSizeLayoutTest,
    ::testing::Values(ChosenLayout { "free-style", 3 }, ChosenLayout { "circular", 4 }, ChosenLayout { "heart", 5 }),
    [](const ::testing::TestParamInfo<ChosenLayout>& each) {
        std::string name = each.param.name;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// Free Style, Circular and Heart, each chosen from the layout popup and
// filled by File › Browse Folder with the same twenty photos, first in the
// window at its first size (1100 × 800), then with the window maximised,
// and exported as 1600 × 1200 PNGs through Export › Disk: the photos have
// the same size in both, within a pixel.
TEST_P(WindowSizeLayoutTest, TheSamePhotosGiveTheSamePageInASmallAndAMaximisedWindow)
{
    std::filesystem::path photos = m_folder / "photos";
    ASSERT_TRUE(writeHuedPhotos(photos));
    const ChosenLayout layout = GetParam();
    auto exported = [&](const char* window, const ChosenLayout& chosen) { return m_folder / (std::string(window) + "-" + chosen.name + ".png"); };
    // Each round: the folder to browse (its prompt to clear the page takes
    // the default answer, to go on), the export's file and "No" to opening
    // its folder.
    std::string script;
    for (const char* window : { "small", "maximised" })
        script += "open-sheet " + photos.string() + "\nsave " + exported(window, layout).string() + "\nalert 1\n";
    std::string window = launch(script);
    ASSERT_FALSE(window.empty());
    auto first = geometry(window);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 1100);
    EXPECT_EQ(first->height, 800);

    for (const char* size : { "small", "maximised" }) {
        if (std::string(size) == "maximised") {
            maximise(window);
            ASSERT_FALSE(HasFatalFailure());
        }
        {
            SCOPED_TRACE(std::string(size) + " " + layout.name);
            chooseLayout(window, layout.popupIndex);
            ASSERT_FALSE(HasFatalFailure());
            press(window, "alt+f");
            std::this_thread::sleep_for(300ms);
            pressHere("b");
            ASSERT_TRUE(waitFor([&] {
                Bitmap shot = screenshot(window, "window-size-filling");
                int shown = 0;
                for (int k = 0; k < kPhotos; ++k)
                    shown += colourSpread(shot, kPane, [&](PixelARGB p) { return near(p, hueOf(k)); }).count > 0;
                return shown >= kPhotos * 3 / 4;
            },
                30s)) << "the folder's photos did not fill the page";
            EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
            screenshot(window, std::string("window-size-") + size + "-" + layout.name);
            exportToDisk(window, exported(size, layout));
            ASSERT_FALSE(HasFatalFailure());
        }
    }

    {
        SCOPED_TRACE(layout.name);
        std::vector<Shown> shown[2];
        for (int round = 0; round < 2; ++round) {
            std::filesystem::path file = exported(round == 0 ? "small" : "maximised", layout);
            std::optional<Bitmap> picture = exportedPicture(file);
            ASSERT_TRUE(picture.has_value()) << file << " does not read";
            ASSERT_EQ(picture->width(), 1600);
            ASSERT_EQ(picture->height(), 1200);
            keepForAPerson(*picture, "window-size-export-" + file.stem().string());
            shown[round] = shownPhotos(*picture);
        }
        // Every photo has the same size on the page. The largest photo that
        // nothing covers stands for it in each window (one covered along
        // whole sides can pass for a smaller whole one, never for a larger):
        // the two agree within a pixel, and no photo in either reaches
        // further than one of that size.
        const Shown* largest[2] = { nullptr, nullptr };
        for (int round = 0; round < 2; ++round) {
            for (const Shown& s : shown[round])
                if (s.whole && (!largest[round] || s.pixels > largest[round]->pixels))
                    largest[round] = &s;
            ASSERT_NE(largest[round], nullptr) << (round == 0 ? "small" : "maximised") << ": no photo lies uncovered";
        }
        EXPECT_NEAR(largest[1]->length, largest[0]->length, 1);
        EXPECT_NEAR(largest[1]->breadth, largest[0]->breadth, 1);
        double diagonal = std::hypot(largest[0]->length, largest[0]->breadth);
        for (int round = 0; round < 2; ++round)
            for (int k = 0; k < kPhotos; ++k)
                EXPECT_LE(shown[round][size_t(k)].diameter, diagonal + 2)
                    << (round == 0 ? "small" : "maximised") << " window, photo " << k << " reaches further than one of the page's size";
    }
}


// In a maximised window, a page size chosen in the Page panel that the
// window holds whole shows the page at its own size, centred, as Undo then
// Redo show it: one fit, whichever road set the size.
TEST_F(WindowSizeTest, APageSizeChosenInAMaximisedWindowIsShownAsUndoAndRedoShowIt)
{
    // At Quit, "Don't Save".
    std::string window = launch("alert 1\n");
    ASSERT_FALSE(window.empty());
    maximise(window);
    ASSERT_FALSE(HasFatalFailure());
    // The page's width on screen, across the middle of the pane: the
    // pixels unlike the grey the page lies on.
    auto pageWidth = [](const Bitmap& shot) {
        int y = shot.height() / 2;
        PixelARGB grey = shot.pixel(kPane + 2, y);
        auto unlike = [&](PixelARGB p) { return std::abs(int(p.red) - int(grey.red)) > 8 || std::abs(int(p.blue) - int(grey.blue)) > 8; };
        int first = -1;
        int last = -1;
        for (int x = kPane; x < shot.width() - 235; ++x) {
            if (!unlike(shot.pixel(x, y)))
                continue;
            first = first < 0 ? x : first;
            last = x;
        }
        return first < 0 ? 0 : last - first + 1;
    };

    // Format › Page…, its Size popup (the panel's first control) opened,
    // and the thirteenth size, 720 × 480, which the maximised window holds
    // whole.
    press(window, "alt+o");
    std::this_thread::sleep_for(300ms);
    pressHere("p");
    std::string panel = waitForWindow("^Page$");
    ASSERT_FALSE(panel.empty()) << "the Page panel did not open";
    std::this_thread::sleep_for(300ms);
    press(panel, "alt+Down");
    std::this_thread::sleep_for(500ms);
    pressHere("Home");
    for (int k = 0; k < 12; ++k)
        pressHere("Down");
    pressHere("Return");
    std::this_thread::sleep_for(300ms);
    press(panel, "Escape");
    ASSERT_TRUE(waitFor([&] { return windowsNamed("^Page$").empty(); }, 10s)) << "the Page panel did not close";
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap chosen = settledScreenshot(window, "maximised-page-size-0-chosen");
    // The page's own width, give or take its shadow.
    EXPECT_NEAR(pageWidth(chosen), 720, 8);

    press(window, "ctrl+z");
    Bitmap undone = settledScreenshot(window, "maximised-page-size-1-undone");
    EXPECT_FALSE(samePage(undone, chosen, 1)) << "Ctrl+Z left the page size";
    press(window, "ctrl+shift+z");
    Bitmap redone = settledScreenshot(window, "maximised-page-size-2-redone");
    EXPECT_TRUE(samePage(redone, chosen, 1)) << "the page redone is shown at another size than when it was chosen";
    EXPECT_NEAR(pageWidth(redone), 720, 8);
    press(window, "ctrl+q");
    auto status = waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << "the application is still running";
    EXPECT_EQ(*status, 0);
}

}
}
