// The window repaints only what changed: after every step of editing, the
// screen painted part by part must hold exactly the pixels of a page
// painted whole, with nothing left where items, their shadows and their
// overlays were.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EditingFixture.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ViewRenderer.h"

namespace montrelle::test {
namespace {

class PartialRedrawTest : public EditingFixture {
protected:
    PartialRedrawTest()
    {
        canvas->appearance().isBorder = true;
        canvas->appearance().isShadow = true;
        canvas->appearance().nbordwidth = 4;
        canvas->appearance().nOpacity = 0.6f;
        canvas->appearance().blur = 4;
        canvas->appearance().xoffset = 5;
        canvas->appearance().yoffset = -5;
        // One screen for the whole test, painted as the host paints it.
        screen.setImageArrival([] { });
    }

    // Lays the items out and paints the page whole, as a window first
    // shows. The page's first paint sets up its background layer, which
    // the next paint takes in.
    void showPage()
    {
        canvas->LayoutShadowView();
        ViewRenderer::drawWindow(window, screen);
        paintDirtyParts();
        EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << "a painted window has nothing left to paint";
    }

    // As the host does: each part is made afresh, then painted.
    std::vector<Rect> paintDirtyParts()
    {
        std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
        for (const Rect& r : dirty)
            screen.clearRect(r);
        ViewRenderer::drawWindow(window, screen, dirty);
        return dirty;
    }

    // Paints what the window reports as changed, then compares the screen
    // with a page painted whole from scratch.
    void repaintAndCompare(const std::string& step)
    {
        std::vector<Rect> dirty = paintDirtyParts();
        EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << step << ": something was left to paint";

        BitmapContext whole(600, 400);
        whole.setImageArrival([] { });
        ViewRenderer::drawView(*container, whole);
        Bitmap a = screen.bitmap(), b = whole.bitmap();
        ASSERT_EQ(a.height(), b.height());
        int differing = 0;
        Rect where;
        for (int y = 0; y < a.height(); ++y) {
            const auto* rowA = reinterpret_cast<const uint32_t*>(a.bits() + y * a.bytesPerRow());
            const auto* rowB = reinterpret_cast<const uint32_t*>(b.bits() + y * b.bytesPerRow());
            for (int x = 0; x < a.width(); ++x) {
                if (rowA[x] != rowB[x]) {
                    ++differing;
                    where = where.united({ double(x), double(a.height() - 1 - y), 1, 1 });
                }
            }
        }
        EXPECT_EQ(differing, 0) << step << ": pixels differ within (" << where.x() << ", " << where.y() << ", "
                                << where.width() << ", " << where.height() << ")";
        paintedArea += [&] {
            double area = 0;
            for (const Rect& r : dirty)
                area += r.width() * r.height();
            return area;
        }();
    }

    BitmapContext screen { 600, 400 };
    double paintedArea = 0;
};

TEST_F(PartialRedrawTest, EveryStepOfEditingPaintsWhatAWholePaintWould)
{
    SlideCarrierView& first = addItem({ 60, 60, 200, 100 }, 0, { 40, 30 });
    SlideCarrierView& second = addItem({ 300, 150, 160, 120 }, -12, { 40, 30 });
    SlideCarrierView& third = addItem({ 150, 200, 120, 80 }, 25, { 40, 30 });
    showPage();

    struct Step {
        std::string name;
        std::function<void()> act;
    };
    Point grip = at(first, { 100, 50 });
    std::vector<Step> steps {
        { "select", [&] { click(grip); } },
        { "press", [&] { press(grip); } },
        // Whole points, then fractions of one: pictures kept between paints
        // serve only the moves they draw the same.
        { "drag right", [&] { dragTo(grip = grip.translated(30, 0)); } },
        { "drag down", [&] { dragTo(grip = grip.translated(0, -25)); } },
        { "drag by a fraction", [&] { dragTo(grip = grip.translated(0.5, 0.25)); } },
        { "drag over another item", [&] { dragTo(grip = grip.translated(120, 40)); } },
        { "release", [&] { release(grip); } },
        { "select another", [&] { click(at(second, { 80, 60 })); } },
        { "resize by the right edge", [&] {
             Point handle = at(shape(), { 154, 60 });
             press(handle);
             dragTo(handle.translated(12, 0));
             release(handle.translated(12, 0));
         } },
        { "turn by the knob", [&] {
             Point knob = at(shape(), { 120, 50 });
             press(knob);
             dragTo(knob.translated(0, 20));
             dragTo(knob.translated(1, 20));
             release(knob.translated(1, 20));
         } },
        { "turn from the code", [&] {
             third.setFrameCenterRotation(-40);
             canvas->LayoutShadowView();
         } },
        { "hide an item", [&] { third.setHidden(true); } },
        { "show it again", [&] { third.setHidden(false); } },
        { "deselect", [&] { click({ 590, 390 }); } },
        { "new photo", [&] { first.imageView()->setImage(solidImage(40, 30, Color::rgb(0.8, 0, 0))); } },
    };
    for (const Step& step : steps) {
        step.act();
        repaintAndCompare(step.name);
    }
    // Parts, not the whole window at every step.
    EXPECT_LT(paintedArea, 0.5 * steps.size() * 600 * 400);
}

TEST_F(PartialRedrawTest, AMovedItemLeavesNoShadowOrBorderBehind)
{
    SlideCarrierView& item = addItem({ 40, 40, 120, 90 }, 10, { 40, 30 });
    showPage();

    Point grip = at(item, { 60, 45 });
    press(grip);
    dragTo(grip.translated(300, 200));
    release(grip.translated(300, 200));
    repaintAndCompare("moved far away");
    // Where the item, its border and its shadow were, the page shows again.
    BitmapContext blank(600, 400);
    blank.setImageArrival([] { });
    item.setHidden(true);
    ViewRenderer::drawView(*container, blank);
    for (int y = 20; y < 160; y += 3)
        for (int x = 20; x < 190; x += 3)
            ASSERT_EQ(screen.pixelAt(x, y), blank.pixelAt(x, y)) << x << ", " << y;
}

TEST_F(PartialRedrawTest, NothingChangedPaintsNothing)
{
    addItem({ 60, 60, 200, 100 }, 5, { 40, 30 });
    showPage();
    // Setters given what a layer already has, as drawing code does.
    canvas->LayoutShadowView();
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty());
    // A repaint asked for by name is whole.
    window.setNeedsDisplay();
    std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], (Rect { 0, 0, 600, 400 }));
}

}
}
