// What a new user does in the first minutes: drags a photo over from a file
// manager, opens two collages at once, and changes their mind at a prompt.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "PageShape.h"
#include "canvas/ProjectFile.h"
#include "platform/graphics/BitmapContext.h"

namespace montrelle {
namespace {


bool near(PixelARGB p, int red, int green, int blue)
{
    return std::abs(p.red - red) <= 3 && std::abs(p.green - green) <= 3 && std::abs(p.blue - blue) <= 3;
}

// An empty slot's face, light grey on the darker page.
bool slotFace(PixelARGB p)
{
    return near(p, 247, 247, 247);
}

// A point of the window deep inside an empty slot, nearest the middle of
// the page: the slots of a new page lie where its layout scatters them.
// False when there is none.
bool pointInsideASlot(const Bitmap& shot, int& foundX, int& foundY)
{
    constexpr int kReach = 12;
    bool found = false;
    double bestDistance = 1e9;
    int midX = (kPane + shot.width()) / 2;
    int midY = shot.height() / 2;
    for (int y = kReach; y < shot.height() - kReach; y += 4) {
        for (int x = kPane + kReach; x < shot.width() - kReach; x += 4) {
            double distance = std::hypot(x - midX, y - midY);
            if (distance >= bestDistance || !slotFace(shot.pixel(x, y)))
                continue;
            bool inside = true;
            for (int dy = -kReach; dy <= kReach && inside; dy += 3)
                for (int dx = -kReach; dx <= kReach && inside; dx += 3)
                    inside = slotFace(shot.pixel(x + dx, y + dy));
            if (inside) {
                foundX = x;
                foundY = y;
                found = true;
                bestDistance = distance;
            }
        }
    }
    return found;
}

// The extent of an empty slot's face through a point of it, in shot pixels.
struct FaceBox {
    int minX, minY, maxX, maxY;
};
FaceBox slotFaceThrough(const Bitmap& shot, int x, int y)
{
    FaceBox box { x, y, x, y };
    while (box.minX > 0 && slotFace(shot.pixel(box.minX - 1, y)))
        --box.minX;
    while (box.maxX + 1 < shot.width() && slotFace(shot.pixel(box.maxX + 1, y)))
        ++box.maxX;
    while (box.minY > 0 && slotFace(shot.pixel(x, box.minY - 1)))
        --box.minY;
    while (box.maxY + 1 < shot.height() && slotFace(shot.pixel(x, box.maxY + 1)))
        ++box.maxY;
    return box;
}

// The grey most pixels of the region show between `low` and `high`: the
// page's own colour between its cells, on screen and in an export.
int commonGrey(const Bitmap& image, int left, int right, int low, int high)
{
    int counts[256] = {};
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < right; ++x) {
            PixelARGB p = image.pixel(x, y);
            if (p.red == p.green && p.green == p.blue && p.red >= low && p.red <= high)
                ++counts[p.red];
        }
    return int(std::max_element(counts, counts + 256) - counts);
}

// The grey of the bare page on a screenshot: the commonest in the row just
// inside the page's top edge, where the page lies on the darker backdrop,
// over the middle half of the page's columns.
int screenPageGrey(const Bitmap& shot, int left, int right)
{
    auto isGrey = [](PixelARGB p) { return p.red == p.green && p.green == p.blue; };
    auto isBackdrop = [&](int x, int y) { return isGrey(shot.pixel(x, y)) && shot.pixel(x, y).red < 0xA0; };
    int middle = (left + right) / 2;
    // Down to the backdrop (twenty rows of it, not a letter of the
    // toolbar), then on to the page.
    constexpr int kBackdropRows = 20;
    auto backdropFrom = [&](int y) {
        for (int k = 0; k < kBackdropRows; ++k) {
            if (!isBackdrop(middle, y + k))
                return false;
        }
        return true;
    };
    int y = 0;
    while (y + kBackdropRows < shot.height() && !backdropFrom(y))
        ++y;
    while (y + 1 < shot.height() && isBackdrop(middle, y))
        ++y;
    int counts[256] = {};
    for (int x = (left + middle) / 2; y + 1 < shot.height() && x < (middle + right) / 2; ++x) {
        PixelARGB p = shot.pixel(x, y + 1);
        if (isGrey(p))
            ++counts[p.red];
    }
    return int(std::max_element(counts, counts + 256) - counts);
}

bool pureRed(PixelARGB p)
{
    return p.red > 200 && p.green < 60 && p.blue < 60;
}

bool pureBlue(PixelARGB p)
{
    return p.blue > 200 && p.red < 60 && p.green < 60;
}

class FirstUseTest : public DesktopTest {
protected:
    // Drags the file in from another program, as from a file manager, and
    // drops it at the screen point `target`. The target reads the file from
    // the source after the drop: the source runs while the answer is kept.
    ChildProcess dragIn(const Geometry& placed, const std::filesystem::path& file, std::pair<int, int> target)
    {
        // The drag starts in a window of its own beside the document window, as
        // from a file manager, and enters the document over the page's margin.
        const int sourceX = placed.x + placed.width + 60;
        const int sourceY = placed.y + 100;
        ChildProcess source({ MONTRELLE_BINARY_DIR "/tests/e2e/dragsource/e2e_drag_source", std::to_string(sourceX), std::to_string(sourceY), file.string() },
            { { "DISPLAY", displayName() }, { "QT_QPA_PLATFORM", "xcb" } });
        if (!waitFor([&] { return !windowsNamed("Drag source").empty(); }, 30s)) {
            ADD_FAILURE() << "the drag source did not appear";
            return source;
        }
        dragFrom({ sourceX + 80, sourceY + 80 }, target);
        return source;
    }
};

TEST_F(FirstUseTest, APhotoDraggedInFromAnotherProgramLandsInTheSlotUnderThePointer)
{
    std::filesystem::path photo = m_folder / "red photo.png";
    BitmapContext red(400, 300);
    red.setFillColor(Color::rgb(1, 0, 0));
    red.fillRect({ 0, 0, 400, 300 });
    ASSERT_FALSE(ImageFile::writePNG(red.bitmap(), photo.string()).isError());
    std::filesystem::path saved = m_folder / "dragged.montrelle";
    std::string window = launch("save " + saved.string() + "\nalert 0\n");
    auto placed = geometry(window);
    ASSERT_TRUE(placed.has_value());

    int slotX = 0, slotY = 0;
    ASSERT_TRUE(waitFor([&] { return pointInsideASlot(settledScreenshot(window, "drag-before"), slotX, slotY); }, 20s))
        << "no empty slot on the page";
    std::pair<int, int> target { placed->x + slotX, placed->y + slotY };

    ChildProcess source = dragIn(*placed, photo, target);

    EXPECT_TRUE(waitFor([&] {
        Bitmap shot = screenshot(window, "drag-after");
        return !shot.isNull() && near(shot.pixel(slotX, slotY), 255, 0, 0);
    },
        20s))
        << "the slot under the pointer does not show the photo";
    saveOver(window, saved);
    auto contents = ProjectFile::readRecords(readFile(saved));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    int holding = 0;
    for (const auto& node : contents->nodes)
        holding += node.imgfile() == std::optional<std::string>(photo.string());
    EXPECT_EQ(holding, 1) << "the photo is in no slot, or in more than one";
    quit(window);
}

// A portrait photo dropped into a Grid cell and a landscape one into a Focus
// cell, both larger than their cells in one direction: on screen each shows
// inside its cell only, the spacing and the page's margin around it as they
// were, and the page exported as a JPEG cuts them the same way.
TEST_F(FirstUseTest, PhotosDroppedIntoCellsShowOnlyInsideThemOnScreenAndInTheExport)
{
    std::filesystem::path portrait = m_folder / "portrait.png";
    std::filesystem::path landscape = m_folder / "landscape.png";
    for (auto [path, width, height, colour] : { std::tuple { portrait, 300, 600, Color::rgb(1, 0, 0) },
             std::tuple { landscape, 600, 300, Color::rgb(0, 0, 1) } }) {
        BitmapContext picture(width, height);
        picture.setFillColor(colour);
        picture.fillRect({ 0, 0, double(width), double(height) });
        ASSERT_FALSE(ImageFile::writePNG(picture.bitmap(), path.string()).isError());
    }
    std::filesystem::path jpeg = m_folder / "cells.jpg";
    // The export's save panel and "No" to opening its folder; then "Yes" to
    // quitting and "Don't Save".
    std::string window = launch("save " + jpeg.string() + "\nalert 1\nalert 0\nalert 1\n");
    auto placed = geometry(window);
    ASSERT_TRUE(placed.has_value());

    struct Step {
        const char* layout;
        int popupIndex;
        std::filesystem::path photo;
        bool (*colour)(PixelARGB);
    };
    const Step steps[] = { { "grid", 1, portrait, pureRed }, { "focus", 2, landscape, pureBlue } };
    Bitmap last;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.layout);
        chooseLayout(window, step.popupIndex);
        ASSERT_FALSE(HasFatalFailure());

        Bitmap before = settledScreenshot(window, std::string("cells-") + step.layout + "-before");
        int slotX = 0, slotY = 0;
        ASSERT_TRUE(pointInsideASlot(before, slotX, slotY)) << "no empty cell on the page";
        FaceBox cell = slotFaceThrough(before, slotX, slotY);
        ChildProcess source = dragIn(*placed, step.photo, { placed->x + slotX, placed->y + slotY });
        ASSERT_TRUE(waitFor([&] { return step.colour(screenshot(window, "cells-drop").pixel(slotX, slotY)); }, 20s))
            << "the cell does not show the photo";
        Bitmap after = settledScreenshot(window, std::string("cells-") + step.layout + "-after");

        // The photo fills its cell and reaches no further than the cell's
        // edge, which the empty cell's face ended a pixel or two inside.
        ColourSpread photo = colourSpread(after, kPane, step.colour);
        EXPECT_GE(photo.minX, cell.minX - 3);
        EXPECT_LE(photo.maxX, cell.maxX + 3);
        EXPECT_GE(photo.minY, cell.minY - 3);
        EXPECT_LE(photo.maxY, cell.maxY + 3);
        EXPECT_GT(photo.count, (cell.maxX - cell.minX) * (cell.maxY - cell.minY) * 9 / 10);
        // Around the cell, in the spacing and the margin, the page as it was
        // (give or take the empty cell's faint shadow, gone with it). The
        // photo's smoothed edge may tint the pixel past the cell's edge.
        int changed = 0;
        auto look = [&](int x, int y) {
            PixelARGB was = before.pixel(x, y), now = after.pixel(x, y);
            changed += std::max({ std::abs(now.red - was.red), std::abs(now.green - was.green), std::abs(now.blue - was.blue) }) > 40;
        };
        for (int d = 5; d <= 9; ++d) {
            for (int x = cell.minX - d; x <= cell.maxX + d; ++x) {
                look(x, cell.minY - d);
                look(x, cell.maxY + d);
            }
            for (int y = cell.minY - d; y <= cell.maxY + d; ++y) {
                look(cell.minX - d, y);
                look(cell.maxX + d, y);
            }
        }
        EXPECT_EQ(changed, 0) << "the page around the cell changed";
        last = after;
    }

    // The same cuts in the export, at the page's 1600 pixels across.
    int pageWidth = PageShape::of(last, kPane, last.width() - 235).pageWidth;
    ASSERT_GT(pageWidth, 100);
    press(window, "ctrl+e");
    std::vector<std::string> sheet;
    ASSERT_TRUE(waitFor([&] { return !(sheet = windowsNamed("^Export$")).empty(); }, 20s)) << "the export sheet did not appear";
    press(sheet.front(), "alt+d");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(jpeg); }, 30s)) << "no file was written";
    auto exported = ImageFile::load(jpeg.string());
    ASSERT_FALSE(exported.isError()) << exported.error().message;
    ASSERT_EQ(exported->width(), 1600);
    // The bare page is the screen's grey, in the row just inside the page's
    // top edge: between the photos of a narrow spacing the step of an item's
    // shadow below it can be as common as the page's own grey.
    EXPECT_NEAR(commonGrey(*exported, 0, exported->width(), 0xC0, 0xEE), screenPageGrey(last, kPane, last.width() - 235), 3);
    double scale = 1600.0 / pageWidth;
    for (auto colour : { pureRed, pureBlue }) {
        ColourSpread onScreen = colourSpread(last, kPane, colour);
        ColourSpread inFile = colourSpread(*exported, 0, colour);
        ASSERT_GT(inFile.count, 0);
        EXPECT_NEAR(inFile.maxX - inFile.minX, (onScreen.maxX - onScreen.minX) * scale, 4 * scale);
        EXPECT_NEAR(inFile.maxY - inFile.minY, (onScreen.maxY - onScreen.minY) * scale, 4 * scale);
        // One solid rectangle: nothing of the photo beside it.
        EXPECT_GT(inFile.count, (inFile.maxX - inFile.minX) * (inFile.maxY - inFile.minY) * 95 / 100);
    }
    quit(window);
}

TEST_F(FirstUseTest, CollagesOpenedTogetherDoNotCoverOneAnother)
{
    // Two collages saved from the same place on the screen.
    auto bytes = ProjectFile::writeRecords({}, classicPage());
    ASSERT_FALSE(bytes.isError());
    std::vector<std::string> files;
    for (const char* name : { "one.montrelle", "two.montrelle" }) {
        files.push_back((m_folder / name).string());
        writeFile(files.back(), *bytes);
    }
    launch("alert 1\nalert 1\n", files);
    std::vector<std::string> windows = waitForWindows(2);
    ASSERT_EQ(windows.size(), 2u);
    auto first = geometry(windows[0]);
    auto second = geometry(windows[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->width, second->width);
    EXPECT_NE(std::make_pair(first->x, first->y), std::make_pair(second->x, second->y)) << "the windows lie exactly on one another";
    EXPECT_EQ(std::abs(first->x - second->x), 28);
    EXPECT_EQ(std::abs(first->y - second->y), 28);

    // File > New from one of them: a third window, on neither, once a page
    // has been chosen for it.
    press(windows[0], "ctrl+n");
    press(waitForChooser(), "Return");
    EXPECT_TRUE(waitFor([&] { return windowsNamed(kChooserTitle).empty(); }, 30s)) << "the chooser stayed up";
    std::vector<std::string> three = waitForWindows(3);
    for (const auto& window : three) {
        if (window == windows[0] || window == windows[1])
            continue;
        auto third = geometry(window);
        ASSERT_TRUE(third.has_value());
        for (const auto& open : { *first, *second })
            EXPECT_NE(std::make_pair(third->x, third->y), std::make_pair(open.x, open.y));
    }
}

TEST_F(FirstUseTest, EscapeAtAPromptCancelsItAndTheNextReturnDoesNothing)
{
    // Qt's own prompts, answered from the keyboard.
    std::string window = launch(std::nullopt);
    press(window, "ctrl+t"); // an edit: quitting now asks to save it

    press(window, "ctrl+w");
    std::string prompt = other(waitForWindows(2), window);
    ASSERT_FALSE(prompt.empty()) << "no quit prompt";
    press(prompt, "Escape");
    waitForWindows(1);
    EXPECT_TRUE(appRuns()) << "Escape at the quit prompt quit";

    press(window, "ctrl+w");
    prompt = other(waitForWindows(2), window);
    ASSERT_FALSE(prompt.empty()) << "no quit prompt";
    press(prompt, "Return"); // Yes, quit
    std::string saveChanges;
    ASSERT_TRUE(waitFor([&] {
        auto shown = applicationWindows();
        saveChanges = shown.size() == 2 ? other(shown, window) : std::string();
        return !saveChanges.empty() && saveChanges != prompt;
    },
        30s))
        << "no offer to save the changes";
    press(saveChanges, "Escape");
    waitForWindows(1);
    EXPECT_TRUE(appRuns()) << "Escape at the offer to save quit";

    // The prompt is gone for good: Return in the document window neither
    // saves nor quits.
    press(window, "Return");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(appRuns());
    EXPECT_EQ(applicationWindows(), std::vector<std::string> { window }) << "a save panel or prompt came up";
}

// Twenty-four photos dropped on a cell of a Classic page of twenty empty
// cells: every cell takes a photo, none left empty, and an alert stands over
// the window for the four that did not fit.
TEST_F(FirstUseTest, ADropLargerThanAClassicPageFillsEveryCellAndSaysWhatDidNotFit)
{
    std::vector<std::string> photos;
    for (int i = 0; i < 24; ++i) {
        std::filesystem::path photo = m_folder / ("red " + std::to_string(i) + ".png");
        BitmapContext red(300 + 10 * i, 200);
        red.setFillColor(Color::rgb(1, 0, 0));
        red.fillRect({ 0, 0, 300.0 + 10 * i, 200 });
        ASSERT_FALSE(ImageFile::writePNG(red.bitmap(), photo.string()).isError());
        photos.push_back(photo.string());
    }
    // Qt's own alert, for a user to read.
    std::string window = launch(std::nullopt, {}, { "Home" });
    auto placed = geometry(window);
    ASSERT_TRUE(placed.has_value());
    int slotX = 0, slotY = 0;
    ASSERT_TRUE(waitFor([&] { return pointInsideASlot(settledScreenshot(window, "classic-drop-before"), slotX, slotY); }, 20s))
        << "no empty cell on the page";

    const int sourceX = placed->x + placed->width + 60;
    const int sourceY = placed->y + 100;
    std::vector<std::string> argv { MONTRELLE_BINARY_DIR "/tests/e2e/dragsource/e2e_drag_source", std::to_string(sourceX),
        std::to_string(sourceY) };
    argv.insert(argv.end(), photos.begin(), photos.end());
    ChildProcess source(argv, { { "DISPLAY", displayName() }, { "QT_QPA_PLATFORM", "xcb" } });
    ASSERT_TRUE(waitFor([&] { return !windowsNamed("Drag source").empty(); }, 30s)) << "the drag source did not appear";
    dragFrom({ sourceX + 80, sourceY + 80 }, { placed->x + slotX, placed->y + slotY });

    std::string alert;
    ASSERT_TRUE(waitFor([&] {
        auto shown = applicationWindows();
        alert = shown.size() == 2 ? other(shown, window) : std::string();
        return !alert.empty();
    },
        30s))
        << "nothing said about the photos that did not fit";
    screenshot(alert, "classic-drop-alert");
    press(alert, "Return");
    waitForWindows(1);
    int x = 0, y = 0;
    EXPECT_FALSE(pointInsideASlot(settledScreenshot(window, "classic-drop-after"), x, y))
        << "an empty cell is left at " << x << ", " << y;
}

// The name typed decides the format: "x.png" with the popup on JPEG is a
// PNG.
TEST_F(FirstUseTest, AnExportTypedWithAFormatsExtensionIsInThatFormat)
{
    std::filesystem::path png = m_folder / "x.png";
    // The export's panel and "No" to opening its folder.
    std::string window = launch("save " + png.string() + "\nalert 1\n");
    exportToDisk(window, png);
    ASSERT_FALSE(HasFatalFailure());
    auto bytes = readFile(png);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG") << "the popup said JPEG; the name said PNG";
}

// The page's see-through default colour comes out in a JPEG as the screen
// shows it over the grey around the page.
TEST_F(FirstUseTest, AJpegExportsBackgroundIsTheScreens)
{
    std::filesystem::path jpeg = m_folder / "page.jpg";
    // The export's panel and "No" to opening its folder.
    std::string window = launch("save " + jpeg.string() + "\nalert 1\n");
    Bitmap shot = settledScreenshot(window, "jpeg-background");
    // Lighter than the window's grey is an empty cell; the page lies below.
    int onScreen = commonGrey(shot, kPane, shot.width() - 235, 0xC0, 0xEE);
    exportToDisk(window, jpeg);
    ASSERT_FALSE(HasFatalFailure());
    std::optional<Bitmap> exported = exportedPicture(jpeg);
    ASSERT_TRUE(exported.has_value()) << "the export does not read";
    int inFile = commonGrey(*exported, 0, exported->width(), 0xC0, 0xEE);
    EXPECT_NEAR(inFile, onScreen, 3) << "screen " << onScreen << ", JPEG " << inFile;
}

// Add Text on a Classic page: the placeholder's letters, in the text's dark
// blue, lie whole on the page, tilted as the page turns a new text item, and
// reach as far as the whole placeholder at its size does.
TEST_F(FirstUseTest, AddTextOnAClassicPageShowsTheWholeTextOnThePage)
{
    // Closing: Quit, then Don't Save.
    std::string window = launch("alert 0\nalert 1\n", {}, { "Home" });
    Bitmap before = settledScreenshot(window, "classic-text-before");
    int pageWidth = PageShape::of(before, kPane, before.width() - 235).pageWidth;
    press(window, "ctrl+t");
    auto isText = [](PixelARGB p) { return std::abs(p.red - 0x1A) <= 24 && std::abs(p.green - 0x33) <= 24 && std::abs(p.blue - 0x4D) <= 24; };
    // The new text's caret blinks: the window never rests, the letters do.
    auto shown = shotOnceRested(window, "classic-text-after", kPane, isText, 200, 20s);
    ASSERT_TRUE(shown.has_value()) << "no text shows, or it never rests";
    Bitmap after = *shown;
    ColourSpread text = colourSpread(after, kPane, isText);
    // The page lies between the panes; its grey frames the text on every side.
    int from = kPane;
    while (from < after.width() && PageShape::isWindow(after.pixel(from, after.height() / 2)))
        ++from;
    EXPECT_GT(text.minX, from);
    EXPECT_LT(text.maxX, from + pageWidth);
    // "Input Your Text" at 24 points on a page of 1600 points shown
    // pageWidth pixels wide: at least half of that across, whatever the tilt.
    double scale = pageWidth / 1600.0;
    EXPECT_GT(std::hypot(text.maxX - text.minX, text.maxY - text.minY), 150 * scale) << "the text is cut";
    quit(window);
}

}
}
