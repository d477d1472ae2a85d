// Words typed into new text items, and the font panel opened on a saved
// collage's text, as a user meets them: real keys and clicks, Qt's own font
// panel and prompts.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopTest.h"

namespace montrelle {
namespace {

class TextTypingTest : public DesktopTest {
protected:
    // The letters of the first line of text on the page, upright: how wide
    // and how high they are drawn, and whether more lines follow.
    struct FirstLine {
        int width = 0;
        int height = 0;
        bool moreLines = false;
    };
    // A new text item's letters where their strokes are solid: its dark
    // blue (#1A334D), drawn opaque. The window's blue controls are lighter
    // and greener, the items' shadows grey.
    static bool isLetter(PixelARGB p) { return p.blue >= p.red + 30 && p.green < 80 && p.blue < 130; }
    // Between the left pane and the right one, whose sliders are blue.
    static int rightOfPage(const Bitmap& shot) { return shot.width() - 235; }
    static int lettersOnPage(const Bitmap& shot)
    {
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = kPane; x < rightOfPage(shot); ++x)
                count += isLetter(shot.pixel(x, y));
        return count;
    }

    static FirstLine firstLine(const Bitmap& shot)
    {
        const int left = kPane, right = rightOfPage(shot);
        auto inkIn = [&](int y, int& minX, int& maxX) {
            bool any = false;
            for (int x = left; x < right; ++x)
                if (isLetter(shot.pixel(x, y))) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    any = true;
                }
            return any;
        };
        FirstLine line;
        int minX = shot.width(), maxX = -1;
        int y = 0;
        while (y < shot.height() && !inkIn(y, minX, maxX))
            ++y;
        int top = y;
        while (y < shot.height() && inkIn(y, minX, maxX))
            ++y;
        line.height = y - top;
        line.width = maxX < minX ? 0 : maxX - minX + 1;
        int ignored = 0;
        for (; y < shot.height() && !line.moreLines; ++y)
            line.moreLines = inkIn(y, ignored, ignored);
        return line;
    }

    // Add Text, the lines typed key by key, Escape, and the item made
    // upright (it comes tilted); its first line as the window shows it.
    // Then Edit › Undo three times, the page bare again for the next.
    FirstLine typeIntoANewItem(const std::string& window, const std::vector<std::string>& lines, const std::string& name)
    {
        press(window, "ctrl+t");
        std::this_thread::sleep_for(500ms);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                pressHere("Return");
            type(window, lines[i]);
        }
        std::this_thread::sleep_for(300ms);
        press(window, "Escape");
        press(window, "ctrl+u");
        auto shown = shotOnceRested(window, name, kPane, isLetter, 20, 20s);
        EXPECT_TRUE(shown.has_value()) << name << ": no letters show, or they never rest";
        FirstLine line = shown ? firstLine(*shown) : FirstLine {};
        // Upright, typing, Add Text.
        for (int step = 0; step < 3; ++step) {
            press(window, "alt+e");
            std::this_thread::sleep_for(300ms);
            pressHere("u");
            std::this_thread::sleep_for(300ms);
        }
        EXPECT_TRUE(waitFor([&] { return lettersOnPage(grabWindow(displayName(), window)) == 0; }, 10s))
            << name << ": the text item is still on the page after three undos";
        return line;
    }
};

// Each word typed into a new text item shows whole, short or long, whatever
// its last letter: one line, as wide and as high as the same word drawn as
// the first line of an item a longer second line makes roomy.
TEST_F(TextTypingTest, WordsTypedIntoNewTextItemsShowWhole)
{
    std::string window = launch(std::nullopt, {}, { "Home" });
    ASSERT_FALSE(window.empty());
    const char* words[] = { "ok", "Beach2024", "Sommer", "Donaudampfschifffahrtsgesellschaft" };
    for (const char* typed : words) {
        const std::string word = typed;
        SCOPED_TRACE(word);
        FirstLine alone = typeIntoANewItem(window, { word }, "typed-" + word);
        FirstLine roomy = typeIntoANewItem(window, { word, "MMMMMMMMMMMM" }, "typed-roomy-" + word);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(alone.moreLines) << "the word is broken across lines";
        EXPECT_TRUE(roomy.moreLines);
        // Drawn at another place, a letter's edge can fall a pixel either
        // way at each end: an ellipsis for the last two digits of
        // "Beach2024" is six pixels short.
        EXPECT_NEAR(alone.width, roomy.width, 2) << "the word is cut short";
        EXPECT_NEAR(alone.height, roomy.height, 2) << "the word is cut short";
    }
}

// A saved collage's text clicked, Font… opened and Escape pressed in the
// font panel: the title has no "*" and nothing asks to be saved. A font
// chosen marks it; Edit › Undo takes the font back and the mark with it,
// and Quit then ends the program at once, asking nothing.
TEST_F(TextTypingTest, TheFontPanelCancelledLeavesASavedCollageUnchanged)
{
    NodeViewProperty text;
    text.setIsText(true);
    text.setNvpRect({ { 200, 200 }, { 320, 70 } });
    text.setTextstring("Sommer");
    text.setFontname("Helvetica-Bold");
    text.setNfontSize(48);
    text.setTextcolor(Color::rgb(0.9, 0.1, 0.1, 1));
    std::filesystem::path path = m_folder / "font.montrelle";
    ASSERT_FALSE(writeProject(path, { text }, classicPage()).isError());

    // Qt's own font panel and prompts: a prompt to save would stay up.
    std::string window = launch(std::nullopt, { path.string() });
    ASSERT_FALSE(window.empty());
    auto isRed = [](PixelARGB p) { return p.red > 200 && p.green < 60 && p.blue < 60; };
    auto shown = shotOnceRested(window, "font-0-opened", kPane, isRed, 50, 20s);
    ASSERT_TRUE(shown.has_value()) << "the text does not show";
    ColourSpread letters = colourSpread(*shown, kPane, isRed);
    auto shape = geometry(window);
    ASSERT_TRUE(shape.has_value());
    click(shape->x + int(letters.midX()), shape->y + int(letters.midY()));
    std::this_thread::sleep_for(500ms);
    auto unchanged = [&] { return !windowsNamed("^font — ").empty() && windowsNamed("^font\\*").empty(); };
    ASSERT_TRUE(unchanged()) << "selecting the text marked the collage changed";

    // The click put the keyboard in the text entry: two Tabs on, past the
    // colour, is Font….
    auto openFontPanel = [&] {
        press(window, "Tab");
        pressHere("Tab");
        pressHere("space");
        return waitForWindow("^Select Font");
    };
    std::string panel = openFontPanel();
    ASSERT_FALSE(panel.empty()) << "the font panel did not open";
    screenshot(window, "font-1-panel");
    EXPECT_TRUE(unchanged()) << "opening the font panel marked the collage changed";
    press(panel, "Escape");
    ASSERT_TRUE(waitFor([&] { return windowsNamed("^Select Font").empty(); }, 10s)) << "the font panel stayed";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(unchanged()) << "the cancelled font panel marked the collage changed";

    panel = openFontPanel();
    ASSERT_FALSE(panel.empty()) << "the font panel did not open again";
    type(panel, "DejaVu Serif");
    press(panel, "Return");
    EXPECT_FALSE(waitForWindow("^font\\* — ").empty()) << "the font chosen did not mark the collage changed";
    screenshot(window, "font-2-chosen");
    press(window, "alt+e");
    std::this_thread::sleep_for(300ms);
    pressHere("u");
    EXPECT_TRUE(waitFor(unchanged, 10s)) << "undoing the font left the collage marked changed";

    press(window, "ctrl+q");
    auto status = waitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "Quit asked to save a collage that did not change";
    EXPECT_EQ(*status, 0);
}

}
}
