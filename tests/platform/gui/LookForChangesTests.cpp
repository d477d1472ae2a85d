// A window's look for what to paint again goes to the layers that changed
// and to those holding them: on a page of thousands of items, the frame
// after one item moved does not walk them all, and what it paints leaves
// the screen as a whole paint would.

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/BitmapContext.h"
#include "platform/gui/Layer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"

#include "support/PixelCompare.h"

using namespace montrelle;
using montrelle::test::differingPixels;

namespace {

class LookForChanges : public testing::Test {
protected:
    static constexpr int kItems = 20000;

    LookForChanges()
    {
        page->setBounds({ 0, 0, 400, 300 });
        page->setPosition({ 200, 150 });
        page->setBackgroundColor(Color::white());
        window.contentView()->layer()->addSublayer(page);
        // 200 to a row, overlapping their neighbours a little.
        for (int i = 0; i < kItems; ++i) {
            auto item = std::make_shared<Layer>();
            item->setBounds({ 0, 0, 3, 3 });
            item->setPosition({ 2 + (i % 200) * 2.0, 2 + (i / 200) * 2.9 });
            item->setBackgroundColor(Color::rgb((i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0));
            page->addSublayer(item);
            items.push_back(item);
        }
        // A screen's context, as the host's painter is.
        screen.setImageArrival([] { });
    }

    // As the host paints: each part asked for starts afresh.
    void paint(const std::vector<Rect>& dirty)
    {
        for (const Rect& r : dirty)
            screen.clearRect(r);
        ViewRenderer::drawWindow(window, screen, dirty);
    }

    Bitmap wholePaint()
    {
        BitmapContext whole(400, 300);
        ViewRenderer::drawView(*window.contentView(), whole);
        return whole.bitmap();
    }

    static Rect around(const std::vector<Rect>& rects)
    {
        Rect all = rects.front();
        for (const Rect& r : rects)
            all = all.united(r);
        return all;
    }

    Window window { { 400, 300 } };
    std::shared_ptr<Layer> page = std::make_shared<Layer>();
    std::vector<std::shared_ptr<Layer>> items;
    BitmapContext screen { 400, 300 };
};

TEST_F(LookForChanges, FindsWhatChangedWithoutVisitingEveryItem)
{
    paint(ViewRenderer::dirtyRects(window));
    ASSERT_TRUE(ViewRenderer::dirtyRects(window).empty());

    struct Case {
        const char* name;
        std::function<void()> change;
        // Where the screen must be painted again, in window pixels.
        Rect within;
    };
    // Item i stands at (2 + 2 * (i % 200), 2 + 2.9 * (i / 200)), y up, and
    // touches a pixel more each way than its 3 x 3 points.
    auto deep = std::make_shared<Layer>();
    deep->setBounds({ 0, 0, 2, 2 });
    deep->setPosition({ 1.5, 1.5 });
    const Case cases[] = {
        // 12345 from (292, 178.9) to (100, 40).
        { "an item moved", [&] { items[12345]->setPosition({ 100, 40 }); }, { 97, 37, 199, 147 } },
        // 7 at (16, 2).
        { "an item hidden", [&] { items[7]->setHidden(true); }, { 13, 0, 6, 6 } },
        // 4000 at (2, 60).
        { "its colour changed", [&] { items[4000]->setBackgroundColor(Color::rgb(1, 0, 0)); }, { 0, 56, 6, 8 } },
        // 500 at (202, 7.8).
        { "a layer put inside an item", [&] { items[500]->addSublayer(deep); }, { 198, 4, 8, 8 } },
        { "then changed there", [&] { deep->setBackgroundColor(Color::rgb(0, 0, 1)); }, { 198, 4, 8, 8 } },
        // 19999 at (400, 289.1), half off the page.
        { "an item taken out", [&] { items[19999]->removeFromSuperlayer(); }, { 396, 285, 5, 8 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
        ASSERT_FALSE(dirty.empty());
        // The window, the page, the item and what it holds: not the page's
        // twenty thousand items.
        EXPECT_LE(ViewRenderer::layersLookedAtLast(), 6u);
        EXPECT_TRUE(c.within.contains(around(dirty))) << "more than the change was to be painted again";
        // A look that no paint follows loses nothing: the next finds it too.
        EXPECT_EQ(ViewRenderer::dirtyRects(window), dirty);
        paint(dirty);
        EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty());
        EXPECT_EQ(differingPixels(screen.bitmap(), wholePaint()), 0);
    }
}

}
