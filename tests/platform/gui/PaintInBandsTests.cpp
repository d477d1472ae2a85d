// A paint on a screen that would hold the event loop past the window's
// time paints part of what it was asked for and leaves the rest for the
// next frames; once they are painted the screen is what one whole paint
// shows, and a change made between them shows too.

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Font.h"
#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"

#include "support/PixelCompare.h"

using namespace montrelle;
using montrelle::test::differingPixels;

namespace {

// A see-through view over the whole page whose drawing costs the scripted
// clock in proportion to the pixels it is let draw, as compositing does.
class CostlyView : public View {
public:
    CostlyView(const Rect& frame, double& now, double secondsPerPixel, const Color& colour, double secondsEach = 0)
        : View(frame)
        , m_now(now)
        , m_secondsPerPixel(secondsPerPixel)
        , m_secondsEach(secondsEach)
        , m_colour(colour)
    {
    }

    void drawRect(GraphicsContext& context, const Rect&) override
    {
        ++draws;
        Rect drawn = context.clipBoundingBox().intersection(bounds());
        m_now += m_secondsEach + m_secondsPerPixel * drawn.width() * drawn.height();
        context.setFillColor(m_colour);
        for (double y = 0; y < bounds().height(); y += 9)
            context.fillRect({ 0, y, bounds().width(), 4 });
    }

    int draws = 0;

private:
    double& m_now;
    double m_secondsPerPixel;
    double m_secondsEach;
    Color m_colour;
};

class PaintInBands : public testing::Test {
protected:
    static constexpr double kTimePerPaint = 0.040;

    PaintInBands()
    {
        Clock::setSource([this] { return now; });
        window.setContentView(std::make_shared<View>(Rect { 0, 0, 200, 150 }));
        window.contentView()->layer()->setBackgroundColor(Color::white());
        window.setTimePerPaint(kTimePerPaint);
        window.onNeedsDisplay = [this] { ++asked; };
        screen.setImageArrival([] { });
    }
    ~PaintInBands() override { Clock::setSource({}); }

    // Page-sized see-through layers, drawn in a whole paint in about
    // `seconds` of the clock, and a wrapped text over them.
    void fillPage(double seconds)
    {
        constexpr int kLayers = 10;
        for (int i = 0; i < kLayers; ++i) {
            auto view = std::make_shared<CostlyView>(Rect { double(i), double(i % 3), 190, 140 }, now,
                seconds / kLayers / (200 * 150), Color::rgb(0.1 * i, 0.5, 1 - 0.1 * i, 0.2));
            window.contentView()->addSubview(view);
            views.push_back(view);
        }
        text->setFrame({ 5, 5, 190, 140 });
        text->setString("Summer by the lake, the long evenings and the boats coming in, line after line down the page.");
        text->setFont(Font("Helvetica", 18));
        text->setFontSize(18);
        text->setForegroundColor(Color::black());
        text->setWrapped(true);
        window.contentView()->layer()->addSublayer(text);
    }

    // Paints what the window asks for until it asks for nothing: the first
    // paint of a page, its cost not known yet, is cut too.
    void settle()
    {
        for (int frames = 0; frames < 200; ++frames) {
            std::vector<Rect> dirty = ViewRenderer::dirtyRects(window);
            if (dirty.empty())
                return;
            ViewRenderer::drawWindow(window, screen, dirty);
        }
        ADD_FAILURE() << "the window settles";
    }

    // As the host paints: each part asked for starts afresh. The clock
    // time it took.
    double paint(const std::vector<Rect>& dirty)
    {
        for (const Rect& r : dirty)
            screen.clearRect(r);
        double began = now;
        ViewRenderer::drawWindow(window, screen, dirty);
        return now - began;
    }

    // Paints what the window asks for until it asks for nothing, finding
    // no paint held much past its time, and the screen then as one whole
    // paint shows it.
    void paintEachFrameWithinItsTime()
    {
        int frames = 0;
        for (std::vector<Rect> dirty = ViewRenderer::dirtyRects(window); !dirty.empty() && frames < 200;
             dirty = ViewRenderer::dirtyRects(window)) {
            double took = paint(dirty);
            ++frames;
            EXPECT_LT(took, 2.5 * kTimePerPaint) << "frame " << frames;
        }
        EXPECT_LT(frames, 200) << "the frames come to an end";
        EXPECT_EQ(differingPixels(screen.bitmap(), wholePaint()), 0) << "the bands show what one whole paint shows";
    }

    Bitmap wholePaint()
    {
        BitmapContext whole(200, 150);
        ViewRenderer::drawView(*window.contentView(), whole);
        return whole.bitmap();
    }

    double now = 100;
    Window window { { 200, 150 } };
    std::vector<std::shared_ptr<CostlyView>> views;
    std::shared_ptr<TextLayer> text = std::make_shared<TextLayer>();
    BitmapContext screen { 200, 150 };
    int asked = 0;
};

TEST_F(PaintInBands, ACostlyPaintIsSpreadOverFramesEachWithinItsTimeAndEndsAsAWholePaint)
{
    // A whole paint takes half a second.
    fillPage(0.5);
    settle();

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes {
        { "nothing more", [] { } },
        { "a layer moved", [&] { views[3]->setFrameOrigin({ 7, 4 }); } },
        { "a layer hidden", [&] { views[6]->setHidden(true); } },
        { "the text changed", [&] { text->setString("Another evening, other boats, and a line or two more than before it."); } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        window.setNeedsDisplay();
        int frames = 0;
        int askedBefore = asked;
        for (std::vector<Rect> dirty = ViewRenderer::dirtyRects(window); !dirty.empty() && frames < 200;
             dirty = ViewRenderer::dirtyRects(window)) {
            double took = paint(dirty);
            ++frames;
            // A paint thought to take up to half as long again as its time
            // is not cut (a second band would walk the page again), and a
            // band is sized from what the last ones cost: no paint holds
            // much past that.
            EXPECT_LT(took, 2.5 * kTimePerPaint) << "frame " << frames;
            // The change lands between two of the frames.
            if (frames == 2)
                change.make();
        }
        EXPECT_GE(frames, 8) << "half a second of drawing spread over frames of 40 ms";
        EXPECT_LT(frames, 200) << "the frames come to an end";
        EXPECT_GT(asked, askedBefore) << "each paint left unfinished asks for the next frame";
        EXPECT_TRUE(window.pendingParts().empty());
        EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << "a settled window asks for nothing more";
        EXPECT_EQ(differingPixels(screen.bitmap(), wholePaint()), 0) << "the bands show what one whole paint shows";
    }
}

// On a host whose surface keeps what it showed (the window's ground set),
// the parts a paint leaves to the next frames show what they showed until
// their band comes, never a blank; each band is laid on the ground as the
// host would have cleared it.
TEST_F(PaintInBands, PartsLeftToTheNextFramesKeepWhatTheyShowed)
{
    const Color ground = Color::rgb(0.9, 0.9, 0.8);
    window.setGround(ground);
    window.contentView()->layer()->setBackgroundColor(Color::rgb(1, 1, 1, 0.5));
    fillPage(0.5);
    settle();

    // What the surface showed before the next paint, in a colour no paint lays.
    const uint32_t shown = 0xffff00ff;
    screen.setFillColor(Color::rgb(1, 0, 1));
    screen.fillRect({ 0, 0, 200, 150 });
    window.setNeedsDisplay();
    ViewRenderer::drawWindow(window, screen, ViewRenderer::dirtyRects(window));
    ASSERT_FALSE(window.pendingParts().empty()) << "the paint was cut";
    const Bitmap first = screen.bitmap();
    int kept = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            kept += first.row(y)[x] == shown;
    EXPECT_GT(kept, 200 * 150 / 4) << "the parts not painted yet keep what they showed";
    EXPECT_LT(kept, 200 * 150) << "the first band is painted";

    int frames = 0;
    for (std::vector<Rect> dirty = ViewRenderer::dirtyRects(window); !dirty.empty() && frames < 200;
         dirty = ViewRenderer::dirtyRects(window), ++frames)
        ViewRenderer::drawWindow(window, screen, dirty);
    BitmapContext whole(200, 150);
    whole.setFillColor(ground);
    whole.fillRect({ 0, 0, 200, 150 });
    ViewRenderer::drawView(*window.contentView(), whole);
    EXPECT_EQ(differingPixels(screen.bitmap(), whole.bitmap()), 0) << "the bands laid on the ground show one whole paint";
}

// A page being opened grows between paints: what its first paints cost
// says nothing of a page of many more items, nor what one part of a page
// costs of another. The paints of the grown page stay within their time,
// though the window learnt its costs when the page was nearly empty and a
// paint of what came then takes ten times its time: items over all of the
// page, or only in a strip of it (its newest row), too small a part of the
// window to be cut for its size alone.
TEST_F(PaintInBands, WhatAPageCostWhileItWasSmallDoesNotLetAPaintOfItGrownHold)
{
    struct Case {
        const char* where;
        Rect frame;
    };
    const Case cases[] = {
        { "over the page", { 0, 0, 190, 140 } },
        { "in a strip", { 0, 60, 190, 24 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        for (const auto& view : std::vector(window.contentView()->subviews()))
            view->removeFromSuperview();
        window.paintCosts() = {};
        window.contentView()->addSubview(std::make_shared<CostlyView>(Rect { 0, 0, 200, 150 }, now, 0.002 / (200 * 150), Color::rgb(0, 0, 1, 0.2)));
        settle();
        for (int i = 0; i < 3; ++i) {
            window.setNeedsDisplay();
            paint(ViewRenderer::dirtyRects(window));
            settle();
        }
        ASSERT_TRUE(window.pendingParts().empty());

        constexpr int kAdded = 40;
        for (int i = 0; i < kAdded; ++i) {
            // A walk over each costs a little whatever the part, and its
            // pixels the rest: 400 ms a whole paint of them.
            Rect frame = c.frame.translated(i % 7, i % 5);
            auto view = std::make_shared<CostlyView>(frame, now, 0.4 / kAdded / (frame.width() * frame.height()),
                Color::rgb(0.02 * i, 0.5, 1 - 0.02 * i, 0.1), 0.0002);
            window.contentView()->addSubview(view);
        }
        paintEachFrameWithinItsTime();
    }
}

// A window whose pixels' cost is not known (a page just opened, a window
// just maximised) finds it band by band from the top, and the first bands
// may cross nothing but the margin above the page, at next to no cost:
// the page below is not taken in one band for that, nor is a paint held
// much past its time.
TEST_F(PaintInBands, BandsOverAnEmptyMarginDoNotLetThePageBelowBeTakenAtOnce)
{
    // The lower two thirds of the window, 200 ms a whole paint; the top
    // third is margin.
    window.contentView()->addSubview(std::make_shared<CostlyView>(Rect { 0, 0, 200, 100 }, now, 0.2 / (200 * 100), Color::rgb(0, 0, 1, 0.2)));
    paintEachFrameWithinItsTime();
}

TEST_F(PaintInBands, AnOrdinaryPaintWithinItsTimeIsOneWalk)
{
    // 10 ms of pixels, and 3 ms that any paint costs however small (a walk
    // over a page of many items).
    fillPage(0.010);
    auto walk = std::make_shared<CostlyView>(Rect { 0, 0, 200, 150 }, now, 0, Color::rgb(1, 0, 0, 0.1), 0.003);
    window.contentView()->addSubview(walk);
    settle();
    for (int i = 0; i < 3; ++i) {
        // A paint of a few pixels first: 3 ms for a hundred of them says
        // nothing of what the whole window costs.
        views[i]->setFrameOrigin({ views[i]->frame().origin.x, views[i]->frame().origin.y + 1 });
        paint({ { 10, 10, 10, 10 } });
        window.setNeedsDisplay();
        int before = walk->draws;
        paint(ViewRenderer::dirtyRects(window));
        EXPECT_EQ(walk->draws, before + 1) << "paint " << i;
        EXPECT_TRUE(window.pendingParts().empty());
        EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty());
    }
}

// Paints whose time is all used up by the work before them in their turn
// of the event loop (a resize, another paint) lay their first band only.
// The items changed lie spread below: what the window asks for around them
// all holds the bands the paints before laid, and those were left waiting
// again behind the rest, so that each paint laid what the one before had
// laid and the window never settled. Each paint lays what is still to lay,
// and once all is laid nothing more is asked for.
TEST_F(PaintInBands, PaintsWithNoTimeLeftStillFinishTheWindowAndThenAskForNothing)
{
    fillPage(0.5);
    settle();
    window.setTimePerPaint(0);
    // Twenty items of the page down its lower two thirds, each showing a
    // photo: a paint whose bands miss an item does not look inside it.
    std::vector<std::shared_ptr<View>> photos;
    for (int i = 0; i < 20; ++i) {
        auto item = std::make_shared<View>(Rect { double(10 + (i % 5) * 36), double(5 + (i / 5) * 24), 20, 10 });
        auto photo = std::make_shared<View>(Rect { 2, 2, 16, 6 });
        photo->layer()->setBackgroundColor(Color::rgb(0.8, 0.2, 0.1));
        item->addSubview(photo);
        window.contentView()->addSubview(item);
        photos.push_back(photo);
    }
    settle();
    for (const auto& photo : photos)
        photo->layer()->setBackgroundColor(Color::rgb(0.1, 0.7, 0.2));
    // The first band of a paint with no time is a 64th of the window, here
    // two rows: the window is laid in 75 paints at most, the parts it is
    // cut into aside.
    int frames = 0;
    int firstNotShrinking = 0;
    int askedBeforeLast = asked;
    double left = 200 * 150;
    for (std::vector<Rect> dirty = ViewRenderer::dirtyRects(window); !dirty.empty() && frames < 200;
         dirty = ViewRenderer::dirtyRects(window)) {
        askedBeforeLast = asked;
        paint(dirty);
        ++frames;
        double waiting = 0;
        for (const Rect& r : window.pendingParts())
            waiting += r.width() * r.height();
        if (waiting >= left && firstNotShrinking == 0)
            firstNotShrinking = frames;
        left = waiting;
    }
    EXPECT_EQ(firstNotShrinking, 0) << "what is still to lay shrinks with every paint";
    EXPECT_LE(frames, 100) << "the frames come to an end";
    EXPECT_TRUE(window.pendingParts().empty());
    EXPECT_EQ(asked, askedBeforeLast) << "the last paint asks for no other";
    EXPECT_TRUE(ViewRenderer::dirtyRects(window).empty()) << "a settled window asks for nothing more";
    EXPECT_EQ(differingPixels(screen.bitmap(), wholePaint()), 0) << "the bands show what one whole paint shows";
}

// A paint whose first band is a sliver left of a part cut before goes on
// with the part below while its time lasts: sized at twice the sliver, the
// next band was less than a row of it, and the paint ended there.
TEST_F(PaintInBands, APaintGoesOnPastASliverWhileItHasTime)
{
    // 2 ms a whole paint, its cost not known yet: the paint is cut.
    fillPage(0.002);
    settle();
    window.paintCosts() = {};
    window.setPendingParts({ { 0, 140, 2, 10 }, { 0, 0, 200, 140 } });
    paint(ViewRenderer::dirtyRects(window));
    EXPECT_TRUE(window.pendingParts().empty()) << "a twentieth of its time lays all of it";
    EXPECT_EQ(differingPixels(screen.bitmap(), wholePaint()), 0);
}

TEST_F(PaintInBands, AWindowPaintedApartFromAScreenIsPaintedWholeWhateverItCosts)
{
    fillPage(0.5);
    BitmapContext apart(200, 150);
    double began = now;
    ViewRenderer::drawWindow(window, apart);
    EXPECT_NEAR(now - began, 0.5 * (190 * 140) / (200 * 150), 1e-6) << "every layer drawn once, over all of it";
    EXPECT_TRUE(window.pendingParts().empty());
    EXPECT_EQ(differingPixels(apart.bitmap(), wholePaint()), 0);
}

}

namespace {

// Lines cut by a strip's edges, accents above and descents below them, at
// sizes that put baselines between pixels: a text drawn a strip at a time
// lays every stroke a whole drawing lays.
TEST(TextInStrips, ATextDrawnAStripAtATimeIsTheTextDrawnWhole)
{
    struct Case {
        const char* font;
        double size;
        const char* text;
        TextLayer::Alignment alignment;
    };
    const Case cases[] {
        { "Helvetica", 18, "Summer by the lake, the long evenings and the boats coming in.", TextLayer::Alignment::Left },
        { "Helvetica-Bold", 23.3, "Ångström Éclair gjpqy ÇÑ, fjord quay; and Ÿ under it all", TextLayer::Alignment::Center },
        { "Times", 9.7, "A small print line, then another one, wrapped narrowly down the page", TextLayer::Alignment::Right },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        TextLayer layer;
        layer.setBounds({ 0, 0, 150, 110 });
        layer.setString(c.text);
        layer.setFont(Font(c.font, c.size));
        layer.setFontSize(c.size);
        layer.setForegroundColor(Color::black());
        layer.setAlignmentMode(c.alignment);
        layer.setWrapped(true);
        // A little scaled and off the pixel grid, as an item on a page is.
        AffineTransform place = AffineTransform::translation(3.4, 2.7).concatenated(AffineTransform::scale(1.1, 1.1));
        BitmapContext whole(170, 130);
        whole.concatCTM(place);
        ViewRenderer::drawLayer(layer, whole);
        for (int rows : { 1, 3, 7 }) {
            BitmapContext strips(170, 130);
            for (int y = 0; y < 130; y += rows) {
                strips.saveGState();
                strips.clipToRect({ 0, double(y), 170, double(rows) });
                strips.concatCTM(place);
                ViewRenderer::drawLayer(layer, strips);
                strips.restoreGState();
            }
            EXPECT_EQ(differingPixels(strips.bitmap(), whole.bitmap()), 0) << "strips of " << rows << " rows";
        }
    }
}

}
