#include <filesystem>
#include <string>
#include <vector>

#include "DesktopTest.h"
#include "PageShape.h"
#include "canvas/CreatingCardProperty.h"
#include "canvas/ProjectFile.h"
#include "platform/graphics/BitmapContext.h"

namespace montrelle {
namespace {

std::string writePhoto(const std::filesystem::path& path, int width, int height, const Color& colour)
{
    BitmapContext context(width, height);
    context.setFillColor(colour);
    context.fillRect({ 0, 0, double(width), double(height) });
    EXPECT_FALSE(ImageFile::writePNG(context.bitmap(), path.string()).isError());
    return path.string();
}

CreatingCardProperty pageOf(int layout, int rows, int columns, int total)
{
    CreatingCardProperty page;
    page.setNtype(layout);
    page.setPagesize({ 1600, 1200 });
    page.setNrow(rows);
    page.setNcol(columns);
    page.setNtotal(total);
    page.setNplace(10);
    page.setBackgroundColor(Color::rgb(0.93, 0.9, 0.82, 1));
    page.setIsHorizontal(true);
    return page;
}

// Two collages open side by side, a "Free Style" one with borders and a
// "Grid" one; the user clicks from one window to the other and back with the
// mouse, each window becoming key in turn: neither page may move.
TEST_F(DesktopTest, ClickingBetweenTwoWindowsLeavesBothPagesAsTheyWere)
{
    const std::string photos[] = {
        writePhoto(m_folder / "red.png", 400, 300, Color::rgb(0.85, 0.2, 0.15)),
        writePhoto(m_folder / "blue.png", 300, 400, Color::rgb(0.15, 0.35, 0.8)),
        writePhoto(m_folder / "green.png", 500, 300, Color::rgb(0.2, 0.65, 0.3)),
    };

    CreatingCardProperty freePage = pageOf(4, 4, 5, 3);
    freePage.setIsBorder(true);
    freePage.setNbordwidth(10);
    freePage.setShadowcolor(Color::rgb(0.1, 0.1, 0.1, 1));
    std::filesystem::path freePath = m_folder / "free.montrelle";
    ASSERT_FALSE(writeProject(freePath,
        { photoRecord(photos[0], { { 60, 260 }, { 192, 144 } }, -8, { { 0, 0 }, { 192, 144 } }, 0),
            photoRecord(photos[1], { { 300, 200 }, { 132, 176 } }, 6, { { 0, 0 }, { 132, 176 } }, 0),
            photoRecord(photos[2], { { 160, 48 }, { 200, 120 } }, 0, { { 0, 0 }, { 200, 120 } }, 0) },
        freePage).isError());

    // A 2 x 3 grid of 208 x 232 cells in a page of the size a window opens
    // it at, its first three holding photos.
    std::vector<NodeViewProperty> cells;
    for (int i = 0; i < 6; ++i) {
        Rect cell { 4 + 212.0 * (i % 3), 244 - 240.0 * (i / 3), 208, 232 };
        NodeViewProperty record = i < 3 ? photoRecord(photos[i], cell, 0, { { -51, 0 }, { 310, 232 } }, 0)
                                        : photoRecord("", cell, 0, { { 0, 0 }, cell.size }, 0);
        if (i >= 3)
            record.setImgfile(std::nullopt);
        cells.push_back(record);
    }
    std::filesystem::path gridPath = m_folder / "grid.montrelle";
    ASSERT_FALSE(writeProject(gridPath, cells, pageOf(1, 2, 3, 6)).isError());

    start("alert 0\n", { freePath.string(), gridPath.string() });
    // Side by side, so that each can be clicked and seen whole.
    auto [freeWindow, gridWindow] = sideBySide("free", "grid", 990);
    ASSERT_FALSE(freeWindow.empty()) << "the two windows did not appear";

    ASSERT_FALSE(settledScreenshot(freeWindow, "switch-free-style-loaded").isNull()) << "the window could not be read from the screen";
    auto geometryOf = [&](const std::string& window) {
        auto g = geometry(window);
        EXPECT_TRUE(g.has_value());
        return g.value_or(Geometry {});
    };
    Geometry freeAt = geometryOf(freeWindow);
    Geometry gridAt = geometryOf(gridWindow);
    // A click on each window's photo pane, where nothing on the page is
    // selected. The manager gives the clicked window the focus; the test
    // waits until it has it before looking.
    auto clickInto = [&](const std::string& window, const Geometry& g) {
        click(g.x + kPane / 2, g.y + g.height - 60);
        xdotool({ "windowfocus", "--sync", window });
    };

    clickInto(freeWindow, freeAt);
    Bitmap freeBefore = settledScreenshot(freeWindow, "switch-free-style-before");
    Bitmap gridBefore = settledScreenshot(gridWindow, "switch-grid-before");
    for (int round = 0; round < 2; ++round) {
        clickInto(gridWindow, gridAt);
        settledScreenshot(gridWindow, "switch-grid-clicked");
        clickInto(freeWindow, freeAt);
        settledScreenshot(freeWindow, "switch-free-style-clicked");
    }
    Bitmap freeAfter = settledScreenshot(freeWindow, "switch-free-style-after");
    Bitmap gridAfter = settledScreenshot(gridWindow, "switch-grid-after");
    EXPECT_EQ(differingPixels(freeBefore, freeAfter), 0);
    EXPECT_EQ(differingPixels(gridBefore, gridAfter), 0);
}

}
}
