#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "DesktopTest.h"
#include "canvas/ProjectFile.h"
#include "platform/graphics/BitmapContext.h"

namespace montrelle {
namespace {

bool isRed(PixelARGB p) { return p.red > 200 && p.green < 50 && p.blue < 50; }
bool isBlue(PixelARGB p) { return p.blue > 200 && p.red < 50 && p.green < 50; }

struct DividerRow;
struct ClassicPage;

// Items edited with the mouse as a user does it: real pointer motion from
// xdotool, the items found on the screen by their photos' colours.
class ItemEditingTest : public DesktopTest {
protected:
    std::string solidPhoto(const std::string& name, const Color& color)
    {
        BitmapContext context(400, 300);
        context.setFillColor(color);
        context.fillRect({ 0, 0, 400, 300 });
        std::string path = (m_folder / (name + ".png")).string();
        EXPECT_FALSE(ImageFile::writePNG(context.bitmap(), path).isError());
        return path;
    }

    // A Free Style page of a red photo and, right of it, a blue one, each
    // 240 × 180 points.
    struct TwoPhotos {
        std::string red;
        std::string blue;
        std::filesystem::path project;
    };
    TwoPhotos writeRedAndBlue()
    {
        TwoPhotos page { solidPhoto("red", Color::rgb(1, 0, 0, 1)), solidPhoto("blue", Color::rgb(0, 0, 1, 1)), {} };
        page.project = writeProject({
                                        photoRecord(page.red, { { 40, 200 }, { 240, 180 } }, 0, { { 0, 0 }, { 240, 180 } }, 0),
                                        photoRecord(page.blue, { { 420, 200 }, { 240, 180 } }, 0, { { 0, 0 }, { 240, 180 } }, 0),
                                    },
            4, 4, 5);
        return page;
    }

    std::filesystem::path writeProject(const std::vector<NodeViewProperty>& nodes, int layout, int rows, int cols)
    {
        CreatingCardProperty page;
        page.setNtype(layout);
        page.setPagesize({ 1600, 1200 });
        page.setNrow(rows);
        page.setNcol(cols);
        page.setNtotal(static_cast<int>(nodes.size()));
        auto bytes = ProjectFile::writeRecords(nodes, page);
        EXPECT_FALSE(bytes.isError());
        std::filesystem::path path = m_folder / "edited.montrelle";
        writeFile(path, *bytes);
        return path;
    }

    // Window coordinates; the pointer goes there in small steps with the
    // button held, as a hand moves it.
    void drag(const std::string& window, std::vector<std::pair<double, double>> path)
    {
        auto to = [&](double x, double y) {
            return std::vector<std::string> { "mousemove", "--window", window, std::to_string(int(std::lround(x))), std::to_string(int(std::lround(y))) };
        };
        std::vector<std::string> args = to(path.front().first, path.front().second);
        for (const char* step : { "sleep", "0.2", "mousedown", "1", "sleep", "0.1" })
            args.push_back(step);
        for (size_t i = 1; i < path.size(); ++i) {
            auto move = to(path[i].first, path[i].second);
            args.insert(args.end(), move.begin(), move.end());
            args.push_back("sleep");
            args.push_back("0.05");
        }
        for (const char* step : { "mouseup", "1", "sleep", "0.3" })
            args.push_back(step);
        EXPECT_EQ(xdotool(args).status, 0);
    }
    void line(const std::string& window, double x0, double y0, double x1, double y1, int steps)
    {
        std::vector<std::pair<double, double>> path;
        for (int i = 0; i <= steps; ++i)
            path.push_back({ x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps });
        drag(window, path);
    }
    void clickAt(const std::string& window, double x, double y)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", window, std::to_string(int(x)), std::to_string(int(y)), "sleep", "0.2", "click", "1", "sleep", "0.3" }).status, 0);
    }

    void classicPage(const std::string& shot, ClassicPage& page);
    // Drags the divider of the row `distance` pixels right, the pointer
    // arriving from the left so that the hover sees it, then takes the
    // pointer off the page, so that no divider shows its mark; the settled
    // screenshot.
    Bitmap dragDivider(const std::string& window, const DividerRow& found, const std::string& shot, int distance = 30);

    template <typename Matches>
    ColourSpread find(const std::string& window, const std::string& name, Matches matches)
    {
        return colourSpread(screenshot(window, name), kPane, matches);
    }
    // The first look at a window just shown: its page may not be painted
    // yet.
    template <typename Matches>
    ColourSpread findShown(const std::string& window, const std::string& name, Matches matches)
    {
        ColourSpread found;
        waitFor([&] {
            found = find(window, name, matches);
            return found.count > 10000;
        },
            20s);
        return found;
    }
};

TEST_F(ItemEditingTest, FreeStyleItemIsMovedResizedAndTurnedAndReopensSo)
{
    TwoPhotos page = writeRedAndBlue();
    const std::filesystem::path& path = page.project;
    std::string window = launch("alert 0\n", { path.string() });

    ColourSpread start = findShown(window, "edit-0-start", isRed);
    ASSERT_GT(start.count, 10000) << "the red photo is not on the screen";

    // Select, then move 60 right and 40 down.
    clickAt(window, start.midX(), start.midY());
    line(window, start.midX(), start.midY(), start.midX() + 60, start.midY() + 40, 10);
    ColourSpread moved = find(window, "edit-1-moved", isRed);
    EXPECT_NEAR(moved.midX(), start.midX() + 60, 3);
    EXPECT_NEAR(moved.midY(), start.midY() + 40, 3);
    // The selection outline and the handles cover the photo's edge.
    EXPECT_NEAR(moved.maxX - moved.minX, start.maxX - start.minX, 8);

    // The bottom-right corner handle, pulled 30 down: the height grows by
    // 30 and the width by 40 (the photo is 4:3), about the centre.
    double cornerX = moved.maxX - 5;
    double cornerY = moved.maxY - 5;
    line(window, cornerX, cornerY, cornerX, cornerY + 30, 6);
    ColourSpread resized = find(window, "edit-2-resized", isRed);
    EXPECT_NEAR(resized.maxX - resized.minX, moved.maxX - moved.minX + 40, 4);
    EXPECT_NEAR(resized.maxY - resized.minY, moved.maxY - moved.minY + 30, 4);
    EXPECT_NEAR(resized.midX(), moved.midX(), 3);
    EXPECT_NEAR(resized.midY(), moved.midY(), 3);

    // The knob, 20 right of the centre, carried a quarter of a half turn
    // counter-clockwise around it.
    std::vector<std::pair<double, double>> arc;
    for (int degrees = 0; degrees <= 50; degrees += 5) {
        double t = degrees * kPi / 180;
        arc.push_back({ resized.midX() + 20 * std::cos(t), resized.midY() - 20 * std::sin(t) });
    }
    drag(window, arc);
    // Settled: a busy application can still have the last steps of the
    // turn to take, and the save must come after them.
    ColourSpread turned = colourSpread(settledScreenshot(window, "edit-3-turned"), kPane, isRed);
    // Turned, its upright bounding box is larger than the photo.
    EXPECT_GT(turned.maxX - turned.minX, resized.maxX - resized.minX + 40);

    saveOver(window, path);
    quit(window);
    auto contents = ProjectFile::readRecords(readFile(path));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    ASSERT_EQ(contents->nodes.size(), 2u);
    const NodeViewProperty& item = contents->nodes[0];
    EXPECT_NEAR(item.nvpRect().size.width, 280, 2);
    EXPECT_NEAR(item.nvpRect().size.height, 210, 2);
    EXPECT_NEAR(item.nvpRotation(), 45, 6);
    EXPECT_TRUE(item.nvpRect().isFinite());
    EXPECT_EQ(contents->nodes[1].nvpRect(), (Rect { { 420, 200 }, { 240, 180 } }));

    window = launch("alert 0\n", { path.string() });
    ColourSpread reopened = findShown(window, "edit-4-reopened", isRed);
    EXPECT_NEAR(reopened.midX(), turned.midX(), 3);
    EXPECT_NEAR(reopened.midY(), turned.midY(), 3);
    // Unselected, its corners are no longer covered by handles.
    EXPECT_NEAR(reopened.maxX - reopened.minX, turned.maxX - turned.minX, 16);
    quit(window);
}

// The round handles' orange, drawn opaque over the photo, and the
// rotation knob's yellow as it shows over the red one.
bool isHandleOrange(PixelARGB p) { return std::abs(p.red - 204) <= 16 && std::abs(p.green - 128) <= 16 && std::abs(p.blue - 51) <= 16; }
bool isKnobOverRed(PixelARGB p) { return std::abs(p.red - 212) <= 8 && std::abs(p.green - 190) <= 8 && p.blue < 50; }

// Free Style, a click on a photo, Turn Right: the photo stands on its side
// and the dashed frame and its handles turn with it, their corners on the
// photo's, not left lying across it as it was.
TEST_F(ItemEditingTest, TurnRightTurnsTheSelectionFrameAndHandlesWithThePhoto)
{
    TwoPhotos page = writeRedAndBlue();
    std::string window = launch("alert 0\n", { page.project.string() });
    ColourSpread start = findShown(window, "turn-0-start", isRed);
    ASSERT_GT(start.count, 10000) << "the red photo is not on the screen";
    clickAt(window, start.midX(), start.midY());
    Bitmap selected = settledScreenshot(window, "turn-1-selected");
    ColourSpread handles = colourSpread(selected, kPane, isHandleOrange);
    ASSERT_GT(handles.count, 100) << "no handles show over the selected photo";
    EXPECT_NEAR(handles.maxX - handles.minX, start.maxX - start.minX, 8);
    EXPECT_NEAR(handles.maxY - handles.minY, start.maxY - start.minY, 8);
    // The knob stands 20 pixels right of the centre.
    ColourSpread knob = colourSpread(selected, kPane, isKnobOverRed);
    ASSERT_GT(knob.count, 10) << "no rotation knob shows over the selected photo";
    EXPECT_NEAR(knob.midX(), start.midX() + 20, 3);
    EXPECT_NEAR(knob.midY(), start.midY(), 3);

    press(window, "ctrl+r");
    ColourSpread turned;
    ASSERT_TRUE(waitFor([&] {
        turned = colourSpread(settledScreenshot(window, "turn-2-turned"), kPane, isRed);
        return turned.maxY - turned.minY > turned.maxX - turned.minX;
    },
        20s))
        << "the photo did not turn on its side";
    Bitmap shot = settledScreenshot(window, "turn-2-turned");
    turned = colourSpread(shot, kPane, isRed);
    handles = colourSpread(shot, kPane, isHandleOrange);
    // A quarter turn about its centre: as tall as it was wide.
    EXPECT_NEAR(turned.maxY - turned.minY, start.maxX - start.minX, 8);
    EXPECT_NEAR(turned.midX(), start.midX(), 3);
    EXPECT_NEAR(turned.midY(), start.midY(), 3);
    // The handles stand on the turned photo's corners and edges.
    EXPECT_NEAR(handles.maxX - handles.minX, turned.maxX - turned.minX, 8) << "the handles lie across the photo as before the turn";
    EXPECT_NEAR(handles.maxY - handles.minY, turned.maxY - turned.minY, 8);
    EXPECT_NEAR(handles.midX(), turned.midX(), 3);
    EXPECT_NEAR(handles.midY(), turned.midY(), 3);
    // Turned a quarter clockwise, the knob stands below the centre.
    knob = colourSpread(shot, kPane, isKnobOverRed);
    EXPECT_NEAR(knob.midX(), turned.midX(), 3);
    EXPECT_NEAR(knob.midY(), turned.midY() + 20, 3);

    saveOver(window, page.project);
    quit(window);
    auto contents = ProjectFile::readRecords(readFile(page.project));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    ASSERT_EQ(contents->nodes.size(), 2u);
    EXPECT_EQ(contents->nodes[0].nvpRotation(), -90);
}

// How much of a red spread's upright box it fills: a photo whole on its
// item fills most of it even tilted by a free layout, a photo cut to slivers
// or strewn about does not.
double filled(const ColourSpread& s)
{
    return s.count / double((s.maxX - s.minX + 1) * (s.maxY - s.minY + 1));
}

// A "Focus" page, a click on the big photo, Turn Left, then Arrange › Layout
// › Free Style: the photo shows on its item, standing on its side as it was
// turned, on the screen, in the export and in the project saved and opened
// again. It lay beside its item, which showed blank white.
TEST_F(ItemEditingTest, APhotoTurnedInItsFocusCellShowsOnItsItemOnFreeStyle)
{
    std::string red = solidPhoto("red", Color::rgb(1, 0, 0, 1));
    std::string blue = solidPhoto("blue", Color::rgb(0, 0, 1, 1));
    std::vector<NodeViewProperty> records { photoRecord(red, { { 20, 20 }, { 240, 180 } }, 0, { { 0, 0 }, { 240, 180 } }, 0) };
    for (int k = 0; k < 5; ++k)
        records.push_back(photoRecord(blue, { { 300, 20 + 100.0 * k }, { 120, 90 } }, 0, { { 0, 0 }, { 120, 90 } }, 0));
    std::filesystem::path path = writeProject(records, 5, 2, 3);
    std::filesystem::path exported = m_folder / "turned.jpg";
    // The export's save panel, then No to opening its folder.
    std::string window = launch("save " + exported.string() + "\nalert 1\n", { path.string() });
    ASSERT_GT(findShown(window, "turned-0-opened", isRed).count, 10000) << "the red photo is not on the screen";
    // Laid out on "Focus", the first photo takes the big cell in the middle.
    chooseLayoutFromMenu(window, 2);
    ASSERT_FALSE(HasFatalFailure());
    ColourSpread big = colourSpread(settledScreenshot(window, "turned-0-focus"), kPane, isRed);
    ASSERT_GT(big.count, 10000) << "the big red photo is not on the screen";
    clickAt(window, big.midX(), big.midY());
    press(window, "ctrl+l");
    settledScreenshot(window, "turned-1-turned");
    chooseLayoutFromMenu(window, 3);
    ASSERT_FALSE(HasFatalFailure());
    // The free layouts lay items over each other: the turned one, still
    // selected, is brought to the front.
    press(window, "ctrl+shift+bracketright");
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    ColourSpread onScreen = colourSpread(settledScreenshot(window, "turned-2-free-style"), kPane, isRed);
    ASSERT_GT(onScreen.count, 2000) << "the turned photo does not show on its item";
    // On its side: the 4:3 photo, and its item, stand taller than wide.
    EXPECT_GT(onScreen.maxY - onScreen.minY, onScreen.maxX - onScreen.minX);
    EXPECT_GT(filled(onScreen), 0.5);

    exportToDisk(window, exported);
    ASSERT_FALSE(HasFatalFailure());
    auto picture = exportedPicture(exported);
    ASSERT_TRUE(picture.has_value()) << "the export does not read";
    ColourSpread inExport = colourSpread(*picture, 0, isRed);
    // The page at 1600 × 1200 pixels: the item is 4 / 3 as tall as wide,
    // on 0.6 / 6 of the page, about 379 × 505 pixels before its tilt.
    EXPECT_GT(inExport.count, 379 * 505 * 9 / 10) << "the export shows the item without its photo";
    EXPECT_GT(inExport.maxY - inExport.minY, inExport.maxX - inExport.minX);
    EXPECT_GT(filled(inExport), 0.5);

    saveOver(window, path);
    quit(window);
    auto contents = ProjectFile::readRecords(readFile(path));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    ASSERT_EQ(contents->nodes.size(), 6u);
    EXPECT_EQ(contents->nodes[5].imgfile(), red) << "the turned photo is not in front";
    EXPECT_EQ(contents->nodes[5].nvpimgRotation(), 90);

    window = launch("alert 0\n", { path.string() });
    ColourSpread reopened = findShown(window, "turned-3-reopened", isRed);
    // Where it was, unselected now: the selection's outline covered its
    // edge.
    EXPECT_NEAR(reopened.midX(), onScreen.midX(), 3);
    EXPECT_NEAR(reopened.midY(), onScreen.midY(), 3);
    EXPECT_NEAR(reopened.maxX - reopened.minX, onScreen.maxX - onScreen.minX, 6);
    EXPECT_NEAR(reopened.maxY - reopened.minY, onScreen.maxY - onScreen.minY, 6);
    quit(window);
}

// Six photos on "Classic", one turned in its cell with Turn Left, then the
// divider on its left dragged 60 pixels left: the turned photo still covers
// its widened item. The release fitted it as if it stood upright and its
// turn put it beside its item, which showed blank.
TEST_F(ItemEditingTest, ATurnedPhotoCoversItsItemAfterADividerDrag)
{
    ASSERT_TRUE(writeSixColouredPhotos(m_folder / "photos"));
    std::vector<NodeViewProperty> records;
    for (int k = 0; k < 6; ++k)
        records.push_back(photoRecord((m_folder / "photos" / ("p" + std::to_string(k) + ".png")).string(),
            { { 20 + 250.0 * (k % 3), 20 + 250.0 * (k / 3) }, { 240, 180 } }, 0, { { 0, 0 }, { 240, 180 } }, 0));
    // "Free Style", chosen "Classic" below, with a gap between the cells.
    CreatingCardProperty page = montrelle::classicPage();
    page.setNtype(4);
    page.setNtotal(6);
    page.setNplace(6);
    std::filesystem::path path = m_folder / "turned.montrelle";
    ASSERT_FALSE(montrelle::writeProject(path, records, page).isError());
    // Closing: Quit, then Don't Save.
    std::string window = launch("alert 0\nalert 1\n", { path.string() });
    maximise(window);
    chooseLayoutFromMenu(window, 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap start = settledScreenshot(window, "turned-divider-0-classic");
    auto spreadOf = [](const Bitmap& shot, const Color& c) {
        return colourSpread(shot, kPane, [&c](PixelARGB p) {
            return std::abs(p.red - c.red() * 255) < 30 && std::abs(p.green - c.green() * 255) < 30 && std::abs(p.blue - c.blue() * 255) < 30;
        });
    };
    // Two photos side by side across a narrow gap, both wide enough for the
    // drag.
    std::optional<std::pair<ColourSpread, Color>> left, right;
    for (const Color& a : kSixColours)
        for (const Color& b : kSixColours) {
            ColourSpread L = spreadOf(start, a);
            ColourSpread R = spreadOf(start, b);
            if (!left && R.minX > L.maxX && R.minX - L.maxX <= 30 && std::min(L.maxY, R.maxY) - std::max(L.minY, R.minY) > 60
                && L.maxX - L.minX > 150 && R.maxX - R.minX > 100) {
                left = { L, a };
                right = { R, b };
            }
        }
    ASSERT_TRUE(left && right) << "no two photos side by side on the page";
    const ColourSpread& L = left->first;
    const ColourSpread& R = right->first;
    clickAt(window, R.midX(), R.midY());
    press(window, "ctrl+l");
    ASSERT_GT(spreadOf(settledScreenshot(window, "turned-divider-1-turned"), right->second).count, 2000) << "the turned photo is not on the screen";

    double gap = (L.maxX + R.minX + 1) / 2.0;
    double row = (std::max(L.minY, R.minY) + std::min(L.maxY, R.maxY)) / 2.0;
    // Into the gap from the left, so that the hover sees the pointer arrive.
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, std::to_string(L.maxX - 20), std::to_string(int(row)), "sleep", "0.2" }).status, 0);
    line(window, gap, row, gap - 60, row, 12);
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    ColourSpread after = spreadOf(settledScreenshot(window, "turned-divider-2-dragged"), right->second);
    ASSERT_GT(after.count, 2000) << "the turned photo left its item";
    // The item widened to the left; before its turn the photo covered it.
    EXPECT_LT(after.minX, R.minX - 30) << "the item did not widen";
    // The selection's outline covers the photo's edge.
    EXPECT_NEAR(after.maxX, R.maxX, 6);
    EXPECT_GT(filled(after), 0.95) << "the turned photo no longer covers its item";
    quit(window);
}

TEST_F(ItemEditingTest, GridPhotosAreSwappedByDraggingOneOntoTheOther)
{
    std::string red = solidPhoto("red", Color::rgb(1, 0, 0, 1));
    std::string blue = solidPhoto("blue", Color::rgb(0, 0, 1, 1));
    std::filesystem::path path = writeProject({
                                                   photoRecord(red, { { 20, 200 }, { 300, 200 } }, 0, { { 0, 0 }, { 300, 200 } }, 0),
                                                   photoRecord(blue, { { 340, 200 }, { 300, 200 } }, 0, { { 0, 0 }, { 300, 200 } }, 0),
                                               },
        1, 1, 2);
    std::string window = launch("alert 0\n", { path.string() });
    ColourSpread redBefore = findShown(window, "swap-0-start-red", isRed);
    ColourSpread blueBefore = findShown(window, "swap-0-start-blue", isBlue);
    ASSERT_GT(redBefore.count, 10000);
    ASSERT_GT(blueBefore.count, 10000);

    line(window, redBefore.midX(), redBefore.midY(), blueBefore.midX(), blueBefore.midY(), 12);
    // A busy application may take a moment over the release before the two
    // change places on the screen.
    ColourSpread redAfter, blueAfter;
    bool swapped = waitFor([&] {
        redAfter = find(window, "swap-1-swapped-red", isRed);
        blueAfter = find(window, "swap-1-swapped-blue", isBlue);
        return std::abs(redAfter.midX() - blueBefore.midX()) <= 3 && std::abs(blueAfter.midX() - redBefore.midX()) <= 3;
    },
        20s);
    EXPECT_TRUE(swapped) << "the photos did not change places on the screen within 20 s";
    EXPECT_NEAR(redAfter.midX(), blueBefore.midX(), 3);
    EXPECT_NEAR(blueAfter.midX(), redBefore.midX(), 3);

    saveOver(window, path);
    quit(window);
    auto contents = ProjectFile::readRecords(readFile(path));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    ASSERT_EQ(contents->nodes.size(), 2u);
    EXPECT_EQ(contents->nodes[0].imgfile(), blue);
    EXPECT_EQ(contents->nodes[1].imgfile(), red);

    window = launch("alert 0\n", { path.string() });
    EXPECT_NEAR(findShown(window, "swap-2-reopened-red", isRed).midX(), blueBefore.midX(), 3);
    quit(window);
}

bool isOutlineYellow(PixelARGB p) { return p.red > 200 && p.green > 200 && p.blue < 60; }

// Add Text on a Grid page selects the new text item; a click on the bare
// page lets it go, a drag there afterwards moves nothing, and the empty
// slot keeps its placeholder look through both.
TEST_F(ItemEditingTest, GridTextIsLetGoByAClickOnTheBarePageAndEmptySlotsKeepTheirLook)
{
    std::string red = solidPhoto("red", Color::rgb(1, 0, 0, 1));
    std::string blue = solidPhoto("blue", Color::rgb(0, 0, 1, 1));
    std::filesystem::path path = writeProject({
                                                   photoRecord(red, { { 20, 250 }, { 190, 150 } }, 0, { { 0, 0 }, { 200, 150 } }, 0),
                                                   photoRecord(blue, { { 230, 250 }, { 190, 150 } }, 0, { { 0, 0 }, { 200, 150 } }, 0),
                                                   photoRecord("", { { 440, 250 }, { 190, 150 } }, 0, { { 0, 0 }, { 190, 150 } }, 0),
                                               },
        1, 1, 3);
    std::string window = launch("alert 0\n", { path.string() });
    ColourSpread redAt = findShown(window, "text-0-red", isRed);
    ColourSpread blueAt = findShown(window, "text-0-blue", isBlue);
    ASSERT_GT(redAt.count, 10000);
    ASSERT_GT(blueAt.count, 10000);
    // Page points (y up) on the window, from where the two photos show.
    double scale = (blueAt.midX() - redAt.midX()) / 210.0;
    auto onWindow = [&](double x, double y) { return std::pair { redAt.midX() + (x - 115) * scale, redAt.midY() - (y - 325) * scale }; };
    auto slot = [&](const Bitmap& shot) {
        std::vector<PixelARGB> pixels;
        auto [x0, y1] = onWindow(440, 250);
        auto [x1, y0] = onWindow(630, 400);
        for (int y = int(y0) + 4; y < int(y1) - 4; y += 3)
            for (int x = int(x0) + 4; x < int(x1) - 4; x += 3)
                pixels.push_back(shot.pixel(x, y));
        return pixels;
    };
    Bitmap start = settledScreenshot(window, "text-0-start");
    ASSERT_EQ(colourSpread(start, kPane, isOutlineYellow).count, 0);

    press(window, "ctrl+t");
    // The new text's caret blinks: the window never rests, its outline does.
    auto shown = shotOnceRested(window, "text-1-added", kPane, isOutlineYellow, 20, 20s);
    ASSERT_TRUE(shown.has_value()) << "the new text item does not show selected, or its outline never rests";
    Bitmap added = *shown;
    ColourSpread outline = colourSpread(added, kPane, isOutlineYellow);

    // A point of the bare page away from the photos, the slot and the text.
    std::optional<std::pair<double, double>> bare;
    for (auto [x, y] : { std::pair { 100.0, 100.0 }, { 320.0, 100.0 }, { 540.0, 100.0 }, { 100.0, 460.0 }, { 320.0, 460.0 }, { 540.0, 460.0 } }) {
        auto [wx, wy] = onWindow(x, y);
        bool nearText = wx > outline.minX - 100 && wx < outline.maxX + 100 && wy > outline.minY - 70 && wy < outline.maxY + 70;
        bool onShot = wx > kPane && wx + 120 < added.width() && wy > 0 && wy + 70 < added.height();
        if (!bare && !nearText && onShot)
            bare = std::pair { wx, wy };
    }
    ASSERT_TRUE(bare);
    clickAt(window, bare->first, bare->second);
    Bitmap clicked = settledScreenshot(window, "text-2-clicked");
    EXPECT_EQ(colourSpread(clicked, kPane, isOutlineYellow).count, 0) << "the text item is still selected";

    line(window, bare->first, bare->second, bare->first + 80, bare->second + 50, 8);
    Bitmap dragged = settledScreenshot(window, "text-3-dragged");
    EXPECT_TRUE(samePixels(clicked, dragged)) << "a drag on the bare page changed the page";
    EXPECT_EQ(slot(dragged), slot(start)) << "the empty slot lost its look";
    saveOver(window, path);
    quit(window);
}

TEST_F(ItemEditingTest, GridPhotoIsDraggedInsideItsCellAfterADoubleClick)
{
    std::string red = solidPhoto("red", Color::rgb(1, 0, 0, 1));
    std::filesystem::path path = writeProject({
                                                   photoRecord(red, { { 20, 200 }, { 300, 200 } }, 0, { { 0, 0 }, { 300, 225 } }, 0),
                                               },
        1, 1, 1);
    std::string window = launch("alert 0\n", { path.string() });
    ColourSpread before = findShown(window, "cell-0-start", isRed);
    ASSERT_GT(before.count, 10000);
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, std::to_string(int(before.midX())), std::to_string(int(before.midY())),
                  "sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.3" })
                  .status,
        0);
    line(window, before.midX(), before.midY(), before.midX() + 30, before.midY() - 10, 8);
    screenshot(window, "cell-1-dragged");

    saveOver(window, path);
    quit(window);
    auto contents = ProjectFile::readRecords(readFile(path));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    ASSERT_EQ(contents->nodes.size(), 1u);
    // The photo moved inside its cell; the cell stayed.
    EXPECT_EQ(contents->nodes[0].nvpRect(), (Rect { { 20, 200 }, { 300, 200 } }));
    EXPECT_EQ(contents->nodes[0].nvpimgRect(), (Rect { { 30, 10 }, { 300, 225 } }));
}

// The runs of empty-slot pixels (near-white, grey) along one row of a
// screenshot, between the left pane and the editing pane: one [first, last]
// pair per cell the row crosses.
std::vector<std::pair<int, int>> slotRuns(const Bitmap& shot, int y)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    int end = shot.width() - 235;
    for (int x = kPane; x <= end; ++x) {
        bool slot = false;
        if (x < end) {
            PixelARGB p = shot.pixel(x, y);
            slot = p.red >= 0xF0 && p.red == p.green && p.green == p.blue;
        }
        if (slot && start < 0)
            start = x;
        if (!slot && start >= 0) {
            // A run a few pixels wide is no cell.
            if (x - start > 8)
                runs.push_back({ start, x - 1 });
            start = -1;
        }
    }
    return runs;
}

// A row through the page crossing at least three cells, from the page's
// left edge to its right one (not through a gap between two cells of the
// outer columns), and a divider on it between two cells wide enough to take
// a 30-pixel drag: the row, the index of the cell left of the divider and
// the row's cells.
struct DividerRow {
    int row;
    size_t gap;
    std::vector<std::pair<int, int>> runs;
};
std::optional<DividerRow> findDivider(const Bitmap& shot)
{
    int pageLeft = std::numeric_limits<int>::max(), pageRight = std::numeric_limits<int>::min();
    for (int y = shot.height() / 3; y < shot.height() * 2 / 3; y += 7) {
        auto across = slotRuns(shot, y);
        if (!across.empty()) {
            pageLeft = std::min(pageLeft, across.front().first);
            pageRight = std::max(pageRight, across.back().second);
        }
    }
    for (int y = shot.height() / 3; y < shot.height() * 2 / 3; y += 7) {
        auto runs = slotRuns(shot, y);
        if (runs.size() < 3 || std::abs(runs.front().first - pageLeft) > 1 || std::abs(runs.back().second - pageRight) > 1)
            continue;
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            bool narrowGap = runs[i + 1].first - runs[i].second <= 16;
            bool wideSides = runs[i].second - runs[i].first > 80 && runs[i + 1].second - runs[i + 1].first > 80;
            if (narrowGap && wideSides)
                return DividerRow { y, i, runs };
        }
    }
    return std::nullopt;
}

// A new collage saved once to "classic.montrelle", with the "Classic"
// layout chosen, its first settled screenshot and a divider of it to drag.
struct ClassicPage {
    std::filesystem::path path;
    std::string window;
    Bitmap before;
    DividerRow found;
};

Bitmap ItemEditingTest::dragDivider(const std::string& window, const DividerRow& found, const std::string& shot, int distance)
{
    const auto& [row, gap, runs] = found;
    double divider = (runs[gap].second + runs[gap + 1].first + 1) / 2.0;
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, std::to_string(runs[gap].second - 20), std::to_string(row), "sleep", "0.2" }).status, 0);
    line(window, divider, row, divider + distance, row, 10);
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    return settledScreenshot(window, shot);
}

void ItemEditingTest::classicPage(const std::string& shot, ClassicPage& page)
{
    page.path = m_folder / "classic.montrelle";
    page.window = launch("save " + page.path.string() + "\nalert 0\n");
    // "Classic", the popup's first entry, cuts the new collage's empty
    // slots into cells.
    chooseLayout(page.window, 0);
    ASSERT_FALSE(HasFatalFailure());
    page.before = settledScreenshot(page.window, shot);
    ASSERT_FALSE(page.before.isNull());
    auto divider = findDivider(page.before);
    ASSERT_TRUE(divider.has_value()) << "no divider between two wide cells found on the page";
    page.found = *divider;
}

TEST_F(ItemEditingTest, ClassicDividerDragMovesTheCellsOnBothSidesAndReopensSo)
{
    ClassicPage page;
    classicPage("divider-0-start", page);
    ASSERT_FALSE(HasFatalFailure());
    auto& [path, window, before, found] = page;
    auto [row, gap, runs] = found;
    auto left = runs[gap];
    auto right = runs[gap + 1];
    double divider = (left.second + right.first + 1) / 2.0;

    // Into the gap from the left, so that the hover sees the pointer
    // arrive, then 30 to the right with the button held.
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, std::to_string(left.second - 20), std::to_string(row), "sleep", "0.2" }).status, 0);
    line(window, divider, row, divider + 30, row, 10);

    Bitmap after = settledScreenshot(window, "divider-1-dragged");
    auto moved = slotRuns(after, row);
    ASSERT_EQ(moved.size(), runs.size()) << "the row crosses other cells after the drag";
    // Both cells beside the divider follow it: the left one ends 30 later,
    // the right one begins 30 later; the page's outer edges stay.
    EXPECT_NEAR(moved[gap].second, left.second + 30, 2);
    EXPECT_NEAR(moved[gap + 1].first, right.first + 30, 2);
    EXPECT_EQ(moved.front().first, runs.front().first);
    EXPECT_EQ(moved.back().second, runs.back().second);

    saveOver(window, path);
    quit(window);
    auto contents = ProjectFile::readRecords(readFile(path));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    EXPECT_EQ(contents->nodes.size(), 20u);

    window = launch("alert 0\n", { path.string() });
    Bitmap reopened = settledScreenshot(window, "divider-2-reopened");
    auto kept = slotRuns(reopened, row);
    ASSERT_EQ(kept.size(), moved.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_NEAR(kept[i].first, moved[i].first, 2) << "cell " << i;
        EXPECT_NEAR(kept[i].second, moved[i].second, 2) << "cell " << i;
    }
    quit(window);
}

// A maximised window shows the page enlarged: a divider dragged 60 pixels
// moves 60 on the screen, under the pointer. The pointer's motion taken as
// the page's points moved it 60 times the page's scale, ahead of the
// pointer.
TEST_F(ItemEditingTest, ADividerDraggedInAMaximisedWindowStaysUnderThePointer)
{
    ClassicPage page;
    classicPage("maximised-divider-0-start", page);
    ASSERT_FALSE(HasFatalFailure());
    const std::string& window = page.window;
    maximise(window);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap before = settledScreenshot(window, "maximised-divider-1-maximised");
    auto found = findDivider(before);
    ASSERT_TRUE(found.has_value()) << "no divider between two wide cells found on the maximised page";
    const auto& [row, gap, runs] = *found;
    // The page is shown larger than at the window's first size, or the drag
    // would not tell the page's points from the screen's.
    int firstWidth = page.found.runs.back().second - page.found.runs.front().first;
    ASSERT_GT(runs.back().second - runs.front().first, firstWidth * 1.2) << "the maximised window does not enlarge the page";

    auto moved = slotRuns(dragDivider(window, *found, "maximised-divider-2-dragged", 60), row);
    ASSERT_EQ(moved.size(), runs.size()) << "the row crosses other cells after the drag";
    EXPECT_NEAR(moved[gap].second, runs[gap].second + 60, 2);
    EXPECT_NEAR(moved[gap + 1].first, runs[gap + 1].first + 60, 2);
    EXPECT_EQ(moved.front().first, runs.front().first);
    EXPECT_EQ(moved.back().second, runs.back().second);
    saveOver(window, page.path);
    quit(window);
}

// The Edit menu's Undo brings a deleted photo back where it was, and Redo
// deletes it again.
TEST_F(ItemEditingTest, DeletedPhotoComesBackInPlaceWithUndoAndGoesAgainWithRedo)
{
    TwoPhotos page = writeRedAndBlue();
    const std::filesystem::path& path = page.project;
    std::string window = launch("alert 0\n", { path.string() });
    ColourSpread start = findShown(window, "undo-delete-0-start", isRed);
    ASSERT_GT(start.count, 10000) << "the red photo is not on the screen";
    // The page with the red photo selected, as the delete finds it.
    clickAt(window, start.midX(), start.midY());
    Bitmap selected = settledScreenshot(window, "undo-delete-1-selected");

    press(window, "Delete");
    Bitmap deleted = settledScreenshot(window, "undo-delete-2-deleted");
    EXPECT_LT(colourSpread(deleted, kPane, isRed).count, 100) << "the red photo was not deleted";
    EXPECT_GT(colourSpread(deleted, kPane, isBlue).count, 10000);

    press(window, "ctrl+z");
    Bitmap undone = settledScreenshot(window, "undo-delete-3-undone");
    ColourSpread back = colourSpread(undone, kPane, isRed);
    EXPECT_NEAR(back.midX(), start.midX(), 1);
    EXPECT_NEAR(back.midY(), start.midY(), 1);
    EXPECT_TRUE(samePage(undone, selected)) << "the page after Undo differs from the page before Delete";

    press(window, "ctrl+shift+z");
    Bitmap redone = settledScreenshot(window, "undo-delete-4-redone");
    EXPECT_LT(colourSpread(redone, kPane, isRed).count, 100) << "Redo did not delete the red photo again";
    EXPECT_TRUE(samePage(redone, deleted));

    saveOver(window, path);
    quit(window);
    auto contents = ProjectFile::readRecords(readFile(path));
    ASSERT_FALSE(contents.isError()) << contents.error().message;
    ASSERT_EQ(contents->nodes.size(), 1u);
    EXPECT_EQ(contents->nodes[0].imgfile(), page.blue);
}

// Undo after a divider drag gives every cell of the page back.
TEST_F(ItemEditingTest, DividerDragIsUndoneToTheCellsBefore)
{
    ClassicPage page;
    classicPage("undo-divider-0-start", page);
    ASSERT_FALSE(HasFatalFailure());
    auto& [path, window, before, found] = page;
    auto [row, gap, runs] = found;
    Bitmap dragged = dragDivider(window, found, "undo-divider-1-dragged");
    auto moved = slotRuns(dragged, row);
    ASSERT_EQ(moved.size(), runs.size());
    EXPECT_NEAR(moved[gap].second, runs[gap].second + 30, 2) << "the divider did not move";

    press(window, "ctrl+z");
    Bitmap undone = settledScreenshot(window, "undo-divider-2-undone");
    EXPECT_EQ(slotRuns(undone, row), runs);
    EXPECT_TRUE(samePage(undone, before)) << "the cells after Undo differ from those before the drag";

    press(window, "ctrl+shift+z");
    Bitmap redone = settledScreenshot(window, "undo-divider-3-redone");
    EXPECT_EQ(slotRuns(redone, row), moved);
    saveOver(window, path);
    quit(window);
}

// On a page just made in the chooser the divider drag is the first step:
// one Ctrl+Z gives the page back pixel for pixel, and Ctrl+Shift+Z the
// dragged cells.
TEST_F(ItemEditingTest, ADividerDragThatIsTheFirstStepIsUndoneByOneCtrlZ)
{
    // Closing: Quit, then Don't Save.
    std::string window = launch("alert 0\nalert 1\n", {}, { "Home" });
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(xdotool({ "mousemove", "--window", window, "5", "5", "sleep", "0.2" }).status, 0);
    Bitmap before = settledScreenshot(window, "first-divider-0-start");
    auto found = findDivider(before);
    ASSERT_TRUE(found.has_value()) << "no divider between two wide cells found on the Classic page";
    auto [row, gap, runs] = *found;
    Bitmap dragged = dragDivider(window, *found, "first-divider-1-dragged");
    auto moved = slotRuns(dragged, row);
    ASSERT_EQ(moved.size(), runs.size());
    ASSERT_NEAR(moved[gap].second, runs[gap].second + 30, 2) << "the divider did not move";

    press(window, "ctrl+z");
    Bitmap undone = settledScreenshot(window, "first-divider-2-undone");
    EXPECT_TRUE(samePage(undone, before)) << "one Ctrl+Z did not give the cells before the drag back";

    // The dragged shot may still show the divider's hover mark: the cells
    // are compared.
    press(window, "ctrl+shift+z");
    Bitmap redone = settledScreenshot(window, "first-divider-3-redone");
    EXPECT_EQ(slotRuns(redone, row), moved);
    quit(window);
}

}
}
