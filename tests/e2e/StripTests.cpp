// The thumbnail strip of the left pane, seen on the screen: what lands in
// the folder it shows, and photos of every format a page shows.

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DesktopTest.h"

namespace montrelle {
namespace {

namespace fs = std::filesystem;

Color top()
{
    return Color::rgb(0.8, 0.2, 0.2);
}

Color bottom()
{
    return Color::rgb(0.2, 0.8, 0.4);
}

Color webp()
{
    return Color::rgb(0.2, 0.4, 1.0);
}

QColor qcolour(const Color& c)
{
    return QColor::fromRgbF(float(c.red()), float(c.green()), float(c.blue()));
}

// A photo copied in two steps 1.5 s apart, as a slow copy or a camera
// download writes it, shows its whole picture within a few seconds of the
// last byte; a WebP photo has its thumbnail like any other.
TEST_F(DesktopTest, APhotoWrittenSlowlyAndAWebPPhotoShowInTheStrip)
{
    fs::path pictures = m_folder / "home" / "Pictures";
    fs::create_directories(pictures);
    QImage blue(600, 400, QImage::Format_RGB32);
    blue.fill(qcolour(webp()));
    ASSERT_TRUE(blue.save(QString::fromStdString((pictures / "a-webp.webp").string()), "webp", 100));

    // Its lower half only in the last bytes: a picture read before them
    // cannot show it.
    QImage halves(600, 400, QImage::Format_RGB32);
    halves.fill(qcolour(top()));
    for (int y = 200; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            halves.setPixelColor(x, y, qcolour(bottom()));
    fs::path made = m_folder / "halves.jpg";
    ASSERT_TRUE(halves.save(QString::fromStdString(made.string()), "jpeg", 95));
    std::vector<uint8_t> bytes = readFile(made);

    std::string window = launch("alert 0\n");
    EXPECT_TRUE(waitFor([&] { return thumbnailOfColour(screenshot(window, "strip-webp"), webp()).has_value(); }, 20s))
        << "the WebP photo is not shown";

    fs::path slow = pictures / "b-slow.jpg";
    {
        std::ofstream out(slow, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() * 2 / 5));
    }
    std::this_thread::sleep_for(1500ms);
    {
        std::ofstream out(slow, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes.data() + bytes.size() * 2 / 5), std::streamsize(bytes.size() - bytes.size() * 2 / 5));
    }
    auto written = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return thumbnailOfColour(screenshot(window, "strip-slow"), bottom()).has_value(); }, 20s))
        << "the photo written slowly never shows whole";
    auto shownAfter = std::chrono::steady_clock::now() - written;
    EXPECT_LT(shownAfter, 5s) << "shown " << std::chrono::duration<double>(shownAfter).count() << " s after its last byte";
    quit(window);
}

}
}
