#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editing/SuperAssetCollectionView.h"
#include "layout/LayoutDriver.h"
#include "support/CanvasFixture.h"
#include "support/LayoutFakes.h"

namespace montrelle {
namespace {

using test::CanvasFixture;

std::vector<std::string> rects(std::initializer_list<Rect> list)
{
    std::vector<std::string> out;
    for (const Rect& r : list)
        out.push_back(stringFromRect(r));
    return out;
}

// An 800 × 600 "Classic" page with gap 6 and no margins, cut at x = 400 and,
// on the right, at y = 300: cell 0 the left half, cell 1 the lower right,
// cell 2 the upper right quarter, each held by a photo item fitted to it.
// The page canvas passes its events to the real canvas container, whose
// gesture a divider drag is.
//
//   item 0: (6, 6, 394, 588)     left edge gap, bottom and top page edges
//   item 1: (406, 6, 388, 294)   right page edge: 400 - 12
//   item 2: (406, 306, 388, 288) right and top page edges
class DividerTest : public CanvasFixture {
protected:
    DividerTest()
    {
        sacv = std::make_shared<SuperAssetCollectionView>(Rect { 0, 0, 800, 600 });
        window.setContentView(sacv);
        canvas->removeFromSuperview();
        sacv->addSubview(canvas);
        sacv->setacv(canvas.get());
        sacv->setbvc(&editor);
        canvas->setsacv(sacv.get());
        canvas->setFrame({ 0, 0, 800, 600 });
        canvas->setbvc(&editor);
        setLayout(3);
    }

    SlideCarrierView& addItem(const Rect& frame, double rotation = 0, bool isText = false, bool withPhoto = true)
    {
        return test::addItemNode(*canvas, sacv.get(), frame, rotation, isText, withPhoto ? Size { 8, 8 } : Size {});
    }

    void divide(std::vector<std::string> cells, std::vector<std::string> strips, std::vector<std::string> regions)
    {
        canvas->rectArray() = std::move(cells);
        canvas->cgpath() = std::move(strips);
        canvas->cgbigrect() = std::move(regions);
        canvas->divRects() = canvas->rectArray();
    }

    void buildFixed()
    {
        divide(rects({ { 0, 0, 400, 600 }, { 400, 0, 400, 300 }, { 400, 300, 400, 300 } }),
            rects({ { 400, 0, 1, 600 }, { 400, 300, 400, 1 } }),
            rects({ { 0, 0, 800, 600 }, { 400, 0, 400, 600 } }));
        fitItems();
    }

    // One photo item per cell, in cell order, fitted to its cell.
    void fitItems()
    {
        for (const std::string& cell : canvas->rectArray()) {
            addItem({ 0, 0, 10, 10 });
            canvas->setImageSizeForNode(*canvas->nodes().back(), rectFromString(cell));
        }
    }

    Event mouse(Event::Type type, Point at, double dx = 0, double dy = 0)
    {
        Event e = Event::mouse(type, at);
        e.setDelta(dx, dy);
        return e;
    }
    void move(Point at) { canvas->mouseMoved(mouse(Event::Type::MouseMoved, at)); }
    void press(Point at)
    {
        move(at);
        canvas->mouseDown(mouse(Event::Type::LeftMouseDown, at));
    }
    void drag(double dx, double dy) { canvas->mouseDragged(mouse(Event::Type::LeftMouseDragged, {}, dx, dy)); }
    void release() { canvas->mouseUp(mouse(Event::Type::LeftMouseUp, {})); }

    Rect frameOf(size_t i) { return canvas->nodes().at(i)->rootView()->frame(); }
    Rect photoOf(size_t i) { return canvas->nodes().at(i)->rootView()->imageView()->frame(); }
    const DividerDrag& state() { return canvas->dividerDrag(); }
    static std::vector<Rect> rectsOf(const std::vector<std::string>& list)
    {
        std::vector<Rect> out;
        for (const std::string& s : list)
            out.push_back(rectFromString(s));
        return out;
    }
    std::optional<Rect> hovered() { return sacv->hoveredDivider(); }

    test::ChangeRecordingEditor editor;
    std::shared_ptr<SuperAssetCollectionView> sacv;
};

TEST_F(DividerTest, HoverFindsTheFirstStripWhoseZoneHoldsThePointer)
{
    buildFixed();
    // Vertical strip (400, 0, 1, 600): zone (401, 0.5, 5, 604).
    // Horizontal strip (400, 300, 400, 1): zone (400.5, 301, 404, 5).
    struct Case {
        Point at;
        int divider;
    };
    const Case cases[] = {
        { { 401, 100 }, 0 }, // the zone's left edge is inside
        { { 405.9, 100 }, 0 },
        { { 406, 100 }, -1 }, // its right edge is not
        { { 403, 0.5 }, 0 },
        { { 403, 0.4 }, -1 },
        { { 403, 303 }, 0 }, // both zones: the lower index wins
        { { 600, 301 }, 1 }, // lower edge inside
        { { 600, 305.9 }, 1 },
        { { 600, 306 }, -1 }, // upper edge not
        { { 200, 300 }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << ", " << c.at.y);
        EXPECT_EQ(canvas->dividerAt(c.at), c.divider);
        move(c.at);
        EXPECT_EQ(hovered().has_value(), c.divider >= 0);
        if (c.divider >= 0) {
            EXPECT_EQ(stringFromRect(*hovered()), canvas->cgpath()[size_t(c.divider)]);
            EXPECT_EQ(AssetCollectionView::isVerticalDivider(*hovered()), c.divider == 0);
        }
        EXPECT_EQ(canvas->editingMarks().divider, hovered()) << "the page marks the hovered strip";
    }

    // Leaving the strip leaves nothing marked.
    move({ 403, 100 });
    move({ 100, 100 });
    EXPECT_FALSE(hovered());
    EXPECT_FALSE(canvas->editingMarks().divider);

    // An odd gap moves the zone by 3, not 3.5: gap 7 gives the zone of gap 6.
    canvas->appearance().nPlace = 7;
    EXPECT_EQ(canvas->dividerAt({ 405.9, 100 }), 0);
    EXPECT_EQ(canvas->dividerAt({ 406, 100 }), -1);

    // Other layouts, and lists that do not match the items, hover nothing.
    canvas->appearance().nPlace = 6;
    setLayout(kFreeStyle);
    move({ 403, 100 });
    EXPECT_FALSE(hovered());
    setLayout(3);
    canvas->rectArray().pop_back();
    EXPECT_EQ(canvas->dividerAt({ 403, 100 }), -1);
}

TEST_F(DividerTest, PressMeasuresBothSidesWithoutTheTextItems)
{
    buildFixed();
    // A text item standing on the right side, 5 points wide, would stop the
    // divider at once if it counted.
    addItem({ 500, 100, 5, 5 }, 0, true, false);

    press({ 403, 100 });
    EXPECT_TRUE(sacv->isMouseDown());
    EXPECT_EQ(state().nrIndex, 0);
    EXPECT_EQ(state().xDragLeftMax, 384); // 394 - 10
    EXPECT_EQ(state().xDragRightMax, 378); // 388 - 10
    EXPECT_EQ(state().nDragLeftW, 394);
    EXPECT_EQ(state().nDragRightW, 388); // the upper right item, alone in its row
    EXPECT_EQ(state().lr, (Rect { 0, 0, 2, 600 }));
    EXPECT_EQ(state().rr, (Rect { 801, 0, 2, 600 }));
    for (auto& node : canvas->nodes())
        EXPECT_FALSE(node->rootView()->isWantShadowChange());
    release();

    press({ 600, 303 });
    EXPECT_EQ(state().nrIndex, 1);
    EXPECT_EQ(state().yDragUpMax, 278); // 288 - 10
    EXPECT_EQ(state().yDragDownMax, 284); // 294 - 10
    EXPECT_EQ(state().nDragUpH, 288);
    EXPECT_EQ(state().nDragDownH, 294);
    EXPECT_EQ(state().ur, (Rect { 400, 601, 400, 2 }));
    EXPECT_EQ(state().dr, (Rect { 400, 0, 400, 2 }));
}

TEST_F(DividerTest, DragRescalesBothSidesAndMovesTheStripsAndRegions)
{
    struct Case {
        const char* name;
        Point at;
        double dx, dy;
        std::vector<Rect> cells;
        std::vector<Rect> strips;
        std::vector<Rect> regions;
        std::vector<Rect> items;
    };
    const Case cases[] = {
        // +10: the left cell alone grows by 10; the two right cells start on
        // the divider, move with it and lose 400 * 10 / 400.
        { "vertical +10", { 403, 100 }, 10, 0,
            { { 0, 0, 410, 600 }, { 410, 0, 390, 300 }, { 410, 300, 390, 300 } },
            { { 410, 0, 1, 600 }, { 410, 300, 390, 1 } },
            { { 0, 0, 800, 600 }, { 410, 0, 390, 600 } },
            { { 6, 6, 404, 588 }, { 416, 6, 378, 294 }, { 416, 306, 378, 288 } } },
        // The pointer 4 up: the horizontal divider 4 up.
        { "horizontal up 4", { 600, 303 }, 0, -4,
            { { 0, 0, 400, 600 }, { 400, 0, 400, 304 }, { 400, 304, 400, 296 } },
            { { 400, 0, 1, 600 }, { 400, 304, 400, 1 } },
            { { 0, 0, 800, 600 }, { 400, 0, 400, 600 } },
            { { 6, 6, 394, 588 }, { 406, 6, 388, 298 }, { 406, 310, 388, 284 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->reloadData();
        editor.changes.clear();
        buildFixed();
        press(c.at);
        drag(c.dx, c.dy);
        std::vector<Rect> cells = rectsOf(canvas->rectArray()), strips = rectsOf(canvas->cgpath()), regions = rectsOf(canvas->cgbigrect()), items;
        for (size_t i = 0; i < 3; ++i)
            items.push_back(frameOf(i));
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(strips, c.strips);
        EXPECT_EQ(regions, c.regions);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(state().cbrect, c.strips[size_t(state().nrIndex)]);
        EXPECT_EQ(editor.changes, std::vector<int> { 0 });
        EXPECT_EQ(sacv->ncontroller(), 0) << "the divider keeps its drags: no item is dragged";
        EXPECT_EQ(canvas->editingMarks().divider, c.strips[size_t(state().nrIndex)]) << "the mark follows the strip";
        // divRects follows at the release.
        EXPECT_NE(canvas->divRects(), canvas->rectArray());
        release();
        EXPECT_EQ(canvas->divRects(), canvas->rectArray());
        EXPECT_FALSE(sacv->isMouseDown());
    }
}

// A window larger or smaller than the page shows it scaled: the pointer's
// motion is the window's, the division's points are the page's. Dragged
// 60 window points, the divider and the edges of the items beside it stay
// under the pointer, 60 / scale page points on; taken as page points, the
// divider ran ahead of the pointer in a maximised window and lagged
// behind it in a small one.
TEST_F(DividerTest, TheDividerStaysUnderThePointerOnAScaledPage)
{
    struct Case {
        const char* name;
        double scale;
        Point at; // on the page
        Point travel; // of the pointer, in the window
    };
    const Case cases[] = {
        { "vertical, enlarged", 1.5, { 403, 100 }, { 60, 0 } },
        { "vertical, reduced", 0.5, { 403, 100 }, { -60, 0 } },
        { "horizontal, enlarged", 1.5, { 600, 303 }, { 0, 60 } },
        { "horizontal, reduced", 0.5, { 600, 303 }, { 0, -60 } },
    };
    window.setContentSize({ 1200, 900 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->reloadData();
        canvas->setFrame({ 0, 0, 800 * c.scale, 600 * c.scale });
        canvas->setBoundsSize({ 800, 600 });
        buildFixed();
        bool vertical = c.travel.x != 0;
        // Where on the window the dragged strip and the facing edges of
        // the items on its two sides are, along the drag axis.
        auto edges = [&] {
            Rect strip = rectFromString(canvas->cgpath()[vertical ? 0 : 1]);
            Rect before = frameOf(vertical ? 0 : 1);
            Rect after = frameOf(vertical ? 1 : 2);
            auto onWindow = [&](Point p) {
                Point w = canvas->convertPointToView(p, nullptr);
                return vertical ? w.x : w.y;
            };
            return std::vector<double> { onWindow(strip.origin), onWindow({ before.maxX(), before.maxY() }), onWindow(after.origin) };
        };
        std::vector<double> start = edges();

        Point pointer = canvas->convertPointToView(c.at, nullptr);
        canvas->mouseMoved(Event::mouse(Event::Type::MouseMoved, pointer));
        ASSERT_TRUE(hovered().has_value());
        window.sendEvent(Event::mouse(Event::Type::LeftMouseDown, pointer));
        // In steps of a sixth, none of them a whole number of page points.
        for (int step = 1; step <= 6; ++step)
            window.sendEvent(Event::mouse(Event::Type::LeftMouseDragged,
                { pointer.x + c.travel.x * step / 6, pointer.y + c.travel.y * step / 6 }));
        std::vector<double> moved = edges();
        for (size_t i = 0; i < start.size(); ++i)
            EXPECT_NEAR(moved[i] - start[i], vertical ? c.travel.x : c.travel.y, 1e-3) << "edge " << i;
        window.sendEvent(Event::mouse(Event::Type::LeftMouseUp, { pointer.x + c.travel.x, pointer.y + c.travel.y }));
        EXPECT_FALSE(sacv->isMouseDown());
    }
}

TEST_F(DividerTest, ReleaseRefitsThePhotosOnlyAfterAChange)
{
    buildFixed();
    press({ 403, 100 });
    release();
    EXPECT_EQ(photoOf(0), (Rect { 0, 0, 10, 10 })) << "a press without a drag refits nothing";
    EXPECT_FALSE(sacv->isMouseDown());

    press({ 403, 100 });
    drag(10, 0);
    EXPECT_EQ(photoOf(0), (Rect { 0, 0, 10, 10 })) << "the drag moves the items, not their photos";
    release();
    // Square pictures filling 404 × 588 and 378 × 294: the height decides.
    EXPECT_EQ(photoOf(0), (Rect { -92, 0, 588, 588 }));
    EXPECT_EQ(photoOf(1), (Rect { 0, -42, 378, 378 }));
    EXPECT_EQ(state().xDragRightMax, 0);
    EXPECT_EQ(state().wDragValue, 0);
    for (auto& node : canvas->nodes())
        EXPECT_TRUE(node->rootView()->isWantShadowChange());
    // The next press outside a divider is an item's gesture, which leaves
    // the division alone.
    std::vector<std::string> strips = canvas->cgpath();
    move({ 100, 100 });
    canvas->mouseDown(mouse(Event::Type::LeftMouseDown, { 100, 100 }));
    drag(5, 0);
    EXPECT_EQ(sacv->ncontroller(), 1);
    release();
    EXPECT_EQ(canvas->cgpath(), strips);
}

// A photo turned inside its cell (Turn Left, Turn Right, or twice) keeps its
// turn through the release's refit and still covers the item the drag
// widened, centred on it. Fitted as if it stood upright, its frame turned
// about its new origin and put the photo beside the item, which showed
// blank.
TEST_F(DividerTest, ReleaseKeepsATurnedPhotoCoveringItsItem)
{
    for (double turn : { 90.0, -90.0, 180.0, 270.0 }) {
        SCOPED_TRACE(turn);
        for (auto& node : canvas->nodes())
            node->rootView()->removeFromSuperview();
        canvas->nodes().clear();
        buildFixed();
        SlideImageView& photo = *canvas->nodes()[1]->rootView()->imageView();
        // A 4:3 picture, so that a quarter turn matters.
        photo.setImage(test::solidImage(8, 6, Color::black()));
        photo.setNewFrameCenterRotation(turn);
        press({ 403, 100 });
        drag(-10, 0);
        release();
        Rect item = frameOf(1);
        ASSERT_EQ(item, (Rect { 396, 6, 398, 294 })) << "the lower right item widened by 10";
        EXPECT_EQ(photo.frameRotation(), turn);
        // The photo as the item shows it: the box round its turned corners.
        AffineTransform shown = photo.transformToSuperview();
        Rect b = photo.bounds();
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (Point corner : { Point { b.x(), b.y() }, Point { b.maxX(), b.y() }, Point { b.x(), b.maxY() }, Point { b.maxX(), b.maxY() } }) {
            Point p = shown.apply(corner);
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        EXPECT_NEAR((minX + maxX) / 2, item.width() / 2, 1e-3);
        EXPECT_NEAR((minY + maxY) / 2, item.height() / 2, 1e-3);
        EXPECT_LE(minX, 1e-3);
        EXPECT_LE(minY, 1e-3);
        EXPECT_GE(maxX, item.width() - 1e-3);
        EXPECT_GE(maxY, item.height() - 1e-3);
        // The covering side is the item's own: the photo is no larger than
        // it takes.
        EXPECT_TRUE(std::abs(maxX - minX - item.width()) < 1e-3 || std::abs(maxY - minY - item.height()) < 1e-3);
    }
}

// A divider dragged while a photo is edited in its cell: the photo
// overlay, its dashed frame, stays on the photo as the item moves and as
// the release refits the photo, not where the photo was before the drag.
TEST_F(DividerTest, ThePhotoOverlayFollowsThePhotoThroughADividerDrag)
{
    buildFixed();
    SlideCarrierView& item = *canvas->nodes()[1]->rootView();
    for (int clicks : { 1, 2 }) {
        Event down = mouse(Event::Type::LeftMouseDown, { 600, 150 });
        down.setClickCount(clicks);
        item.mouseDown(down);
        release();
    }
    const editing::ImageView& overlay = sacv->imageViewnode();
    ASSERT_FALSE(overlay.isHidden()) << "the lower right photo is edited";
    EXPECT_EQ(overlay.frame(), (Rect { 406, 6, 10, 10 }));

    press({ 403, 100 });
    drag(10, 0);
    // The item moved 10 right with its cell; its photo with it, unfitted.
    EXPECT_EQ(overlay.frame(), (Rect { 416, 6, 10, 10 }));
    release();
    // The photo fills the item's 378 × 294: (0, -42, 378, 378) in the item
    // at (416, 6).
    ASSERT_EQ(photoOf(1), (Rect { 0, -42, 378, 378 }));
    EXPECT_FALSE(overlay.isHidden());
    EXPECT_EQ(overlay.frame(), (Rect { 416, -36, 378, 378 }));
}

TEST_F(DividerTest, DragStopsWithTheSmallestItemTenPointsWide)
{
    buildFixed();
    press({ 403, 100 });
    // The right side may lose 378: its items are 388 wide.
    drag(400, 0);
    EXPECT_EQ(frameOf(1).width(), 10);
    EXPECT_EQ(frameOf(2).width(), 10);
    EXPECT_EQ(canvas->cgpath()[0], stringFromRect({ 778, 0, 1, 600 }));
    drag(50, 0);
    EXPECT_EQ(frameOf(1).width(), 10) << "past the limit nothing moves";
    // Back by 100 from a pointer 472 past the press: the divider follows
    // the pointer once it is back inside the limit, at 350.
    drag(-100, 0);
    EXPECT_EQ(canvas->cgpath()[0], stringFromRect({ 750, 0, 1, 600 }));
    EXPECT_EQ(sacv->ncontroller(), 0) << "the divider owns the gesture to the release";
    release();
    EXPECT_EQ(frameOf(0).width(), 744) << "the release moves nothing more";
}

TEST_F(DividerTest, ASideAlreadyUnderTenPointsHoldsTheDivider)
{
    // A 14-point cell at the left gives an 8-point item: the divider must
    // not move left at all, and not be flung right either.
    divide(rects({ { 0, 0, 14, 600 }, { 14, 0, 786, 600 } }), rects({ { 14, 0, 1, 600 } }), rects({ { 0, 0, 800, 600 } }));
    fitItems();
    press({ 17, 100 });
    EXPECT_EQ(state().xDragLeftMax, -2);
    drag(-5, 0);
    EXPECT_EQ(canvas->cgpath()[0], stringFromRect({ 14, 0, 1, 600 }));
    EXPECT_EQ(frameOf(0).width(), 8);
    drag(5, 0);
    EXPECT_EQ(canvas->cgpath()[0], stringFromRect({ 14, 0, 1, 600 }));
    drag(5, 0);
    EXPECT_EQ(canvas->cgpath()[0], stringFromRect({ 19, 0, 1, 600 }));
    release();
}

TEST_F(DividerTest, DeleteClosesTheItemsCellAcrossOneDivider)
{
    struct Case {
        size_t deleted;
        std::vector<Rect> cells;
        std::vector<Rect> strips;
        std::vector<Rect> regions;
        std::vector<Rect> items;
    };
    const Case cases[] = {
        // The lower right cell goes: the upper one grows down over it.
        { 1, { { 0, 0, 400, 600 }, { 400, 0, 400, 600 } }, { { 400, 0, 1, 600 } }, { { 0, 0, 800, 600 } },
            { { 6, 6, 394, 588 }, { 406, 6, 388, 588 } } },
        // The upper right cell, at the page's top edge, goes: the lower one
        // reaches the top, with no gap left by the item's narrower frame.
        { 2, { { 0, 0, 400, 600 }, { 400, 0, 400, 600 } }, { { 400, 0, 1, 600 } }, { { 0, 0, 800, 600 } },
            { { 6, 6, 394, 588 }, { 406, 6, 388, 588 } } },
        // The left half goes: the right side and its divider and region
        // stretch over the whole page.
        { 0, { { 0, 0, 800, 300 }, { 0, 300, 800, 300 } }, { { 0, 300, 800, 1 } }, { { 0, 0, 800, 600 } },
            { { 6, 6, 788, 294 }, { 6, 306, 788, 288 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        canvas->reloadData();
        buildFixed();
        canvas->setNTotalView(3);
        move({ 600, 303 }); // a hover that the delete may make stale
        canvas->nodes().at(c.deleted)->rootView()->setSelected(true);
        canvas->deleteShape();
        EXPECT_FALSE(hovered());
        EXPECT_FALSE(canvas->editingMarks().divider);
        std::vector<Rect> cells = rectsOf(canvas->rectArray()), strips = rectsOf(canvas->cgpath()), regions = rectsOf(canvas->cgbigrect()), items;
        for (size_t i = 0; i < canvas->nodes().size(); ++i)
            items.push_back(frameOf(i));
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(strips, c.strips);
        EXPECT_EQ(regions, c.regions);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(canvas->divRects(), canvas->rectArray());
        EXPECT_EQ(canvas->nTotalView(), 2);
        EXPECT_EQ(canvas->nodesShadow().size(), 2u);
        // The stale hover at the old strip index reads nothing out of range.
        press({ 600, 303 });
        drag(0, -5);
        release();
    }
}

TEST_F(DividerTest, DeletingATextItemLeavesTheDivisionAlone)
{
    buildFixed();
    addItem({ 100, 100, 50, 20 }, 0, true, false).setSelected(true);
    auto before = canvas->rectArray();
    canvas->deleteShape();
    EXPECT_EQ(canvas->rectArray(), before);
    EXPECT_EQ(canvas->cgpath().size(), 2u);
    EXPECT_EQ(frameOf(1), (Rect { 406, 6, 388, 294 }));
}

TEST_F(DividerTest, ClosingACellStretchesTheOtherSideFromItsOuterEdge)
{
    // R = (0, 0, 400, 300) cut at 200; the right side holds two cells side
    // by side, cut at 320. The left cell closes: T = 200, amount -200.
    divide(rects({ { 0, 0, 200, 300 }, { 200, 0, 120, 300 }, { 320, 0, 80, 300 } }),
        rects({ { 200, 0, 1, 300 }, { 320, 0, 1, 300 } }),
        rects({ { 0, 0, 400, 300 }, { 200, 0, 200, 300 } }));
    canvas->dividerDrag().nrIndex = 0;
    canvas->changeClassicRect(0);
    // The cell on the divider moves by -200 and doubles; the outer one
    // moves by 80 * -200 / 200 and doubles, its right edge kept.
    EXPECT_EQ(canvas->rectArray(), rects({ { 0, 0, 200, 300 }, { 0, 0, 240, 300 }, { 240, 0, 160, 300 } }));
    EXPECT_EQ(canvas->cgpath()[1], stringFromRect({ 240, 0, 1, 300 }));
    EXPECT_EQ(canvas->cgbigrect()[1], stringFromRect({ 0, 0, 400, 300 }));
    EXPECT_EQ(canvas->dividerDrag().cbrect, (Rect { 200, 0, 1, 300 }));

    // Horizontal, the upper cell closes: the two cells stacked below keep
    // their place at R's bottom and grow in proportion.
    canvas->dividerDrag().nrIndex = 0;
    divide(rects({ { 0, 0, 400, 100 }, { 0, 100, 400, 100 }, { 0, 200, 400, 100 } }),
        rects({ { 0, 200, 400, 1 }, { 0, 100, 400, 1 } }),
        rects({ { 0, 0, 400, 300 }, { 0, 0, 400, 200 } }));
    canvas->changeClassicRect(2);
    EXPECT_EQ(canvas->rectArray(), rects({ { 0, 0, 400, 150 }, { 0, 150, 400, 150 }, { 0, 200, 400, 100 } }));
    EXPECT_EQ(canvas->cgpath()[1], stringFromRect({ 0, 150, 400, 1 }));
    EXPECT_EQ(canvas->cgbigrect()[1], stringFromRect({ 0, 0, 400, 300 }));

    // Both sides holding other cells: nothing moves.
    divide(rects({ { 0, 0, 200, 300 }, { 200, 0, 200, 300 } }), rects({ { 200, 0, 1, 300 } }), rects({ { 0, 0, 400, 300 } }));
    auto kept = canvas->rectArray();
    canvas->rectArray().push_back(stringFromRect({ 500, 0, 10, 10 }));
    canvas->changeClassicRect(2);
    EXPECT_EQ(canvas->rectArray()[0], kept[0]);
    EXPECT_EQ(canvas->rectArray()[1], kept[1]);
}

TEST_F(DividerTest, ResizeMapsTheDivisionInsideTheMargins)
{
    buildFixed();
    canvas->calculateDivRectInfoFromParentView({ 0, 0, 800, 600 }, { 0, 0, 1000, 750 });
    EXPECT_EQ(canvas->rectArray(), rects({ { 0, 0, 500, 750 }, { 500, 0, 500, 375 }, { 500, 375, 500, 375 } }));
    EXPECT_EQ(canvas->cgpath(), rects({ { 500, 0, 1, 750 }, { 500, 375, 500, 1 } }));
    EXPECT_EQ(canvas->cgbigrect(), rects({ { 0, 0, 1000, 750 }, { 500, 0, 500, 750 } }));
    EXPECT_EQ(canvas->divRects(), canvas->rectArray());

    // With margins the padded rectangle maps: left 30 and bottom 40 stay,
    // the far edges follow the bounds less right 20 and top 10.
    canvas->reloadData();
    canvas->appearance().padrect = { 10, 20, 30, 30 };
    ASSERT_EQ(LayoutDriver::paddedRect({ 0, 0, 800, 600 }, canvas->appearance().padrect), (Rect { 30, 30, 750, 560 }));
    divide(rects({ { 30, 30, 375, 560 }, { 405, 30, 375, 560 } }), rects({ { 405, 30, 1, 560 } }), rects({ { 30, 30, 750, 560 } }));
    fitItems();
    canvas->calculateDivRectInfoFromParentView({ 0, 0, 800, 600 }, { 0, 0, 1000, 750 });
    EXPECT_EQ(canvas->rectArray(), rects({ { 30, 30, 475, 710 }, { 505, 30, 475, 710 } }));

    // A width alone still maps; equal bounds and no division change nothing.
    canvas->calculateDivRectInfoFromParentView({ 0, 0, 1000, 750 }, { 0, 0, 1100, 750 });
    EXPECT_EQ(canvas->cgbigrect(), rects({ { 30, 30, 1050, 710 } }));
    auto kept = canvas->rectArray();
    canvas->calculateDivRectInfoFromParentView({ 0, 0, 1100, 750 }, { 0, 0, 1100, 750 });
    EXPECT_EQ(canvas->rectArray(), kept);
    // A single cell has no divider and follows the page all the same.
    divide(rects({ { 30, 30, 1050, 710 } }), {}, {});
    canvas->calculateDivRectInfoFromParentView({ 0, 0, 1100, 750 }, { 0, 0, 550, 375 });
    EXPECT_EQ(canvas->rectArray(), rects({ { 30, 30, 500, 335 } }));
    canvas->rectArray().clear();
    canvas->divRects().clear();
    canvas->calculateDivRectInfoFromParentView({ 0, 0, 550, 375 }, { 0, 0, 1100, 750 });
    EXPECT_TRUE(canvas->divRects().empty());
}

TEST_F(DividerTest, ShuffleExchangesTheFirstPhotoWithAPartnerShowingAPicture)
{
    // [photo, text, photo]: the text item owns no cell, so the partner is
    // the second photo item, cell 1. The photos change places, each fitted
    // to the cell it lands in; the items and their cells stay.
    setLayout(5);
    divide(rects({ { 0, 0, 400, 600 }, { 400, 0, 400, 600 } }), rects({ { 400, 0, 1, 600 } }), rects({ { 0, 0, 800, 600 } }));
    SlideCarrierView& a = addItem({ 6, 6, 394, 588 });
    a.imageView()->setImagepath("/photos/a.png");
    a.imageView()->setFrame({ 1, 2, 3, 4 });
    a.setSelected(true);
    SlideCarrierView& text = addItem({ 300, 300, 80, 20 }, 12.5, true, false);
    Rect textFrame = text.frame();
    SlideCarrierView& b = addItem({ 406, 6, 388, 588 });
    b.imageView()->setImagepath("/photos/b.png");
    b.imageView()->setImage(test::solidImage(4, 2, Color::rgb(1, 0, 0)));
    b.imageView()->setFrame({ 5, 6, 7, 8 });
    auto cells = canvas->rectArray();

    Random::seed(20261211);
    canvas->changeTheMidImage();
    EXPECT_EQ(a.imageView()->getImagepath(), "/photos/b.png");
    EXPECT_EQ(a.imageView()->imageSize(), (Size { 4, 2 }));
    EXPECT_EQ(b.imageView()->getImagepath(), "/photos/a.png");
    EXPECT_EQ(a.frame(), (Rect { 6, 6, 394, 588 }));
    EXPECT_EQ(b.frame(), (Rect { 406, 6, 388, 588 }));
    // 4 × 2 at the cell's height: 1176 × 588, centred on 394.
    EXPECT_EQ(a.imageView()->frame(), (Rect { -391, 0, 1176, 588 }));
    EXPECT_FALSE(a.getSelected());
    EXPECT_EQ(text.frame(), textFrame);
    EXPECT_EQ(text.frameRotation(), 12.5);
    EXPECT_EQ(canvas->rectArray(), cells);
    EXPECT_EQ(canvas->divRects(), canvas->rectArray());

    // No partner with a picture, or no picture in the first: nothing.
    b.imageView()->setImage(Image());
    Rect kept = a.imageView()->frame();
    canvas->changeTheMidImage();
    EXPECT_EQ(a.imageView()->frame(), kept);
    EXPECT_EQ(a.imageView()->getImagepath(), "/photos/b.png");
    a.imageView()->setImage(Image());
    b.imageView()->setImage(test::solidImage(4, 2, Color::rgb(1, 0, 0)));
    canvas->changeTheMidImage();
    EXPECT_EQ(b.imageView()->getImagepath(), "/photos/a.png");
    EXPECT_TRUE(b.imageView()->hasImage());
}

TEST_F(DividerTest, FittingAnItemAndItsPhotoToACell)
{
    struct FrameCase {
        Rect cell;
        Rect padrect;
        Rect frame;
    };
    const FrameCase frames[] = {
        { { 0, 0, 400, 300 }, {}, { 6, 6, 394, 294 } },
        { { 400, 300, 400, 300 }, {}, { 406, 306, 388, 288 } },
        { { 0, 0, 793, 300 }, {}, { 6, 6, 781, 294 } }, // 7 inside the edge touches it
        { { 0, 0, 792, 300 }, {}, { 6, 6, 786, 294 } }, // 8 inside does not
        { { 0, 0, 780, 300 }, { 0, 20, 0, 0 }, { 6, 6, 768, 294 } }, // right margin 20
    };
    addItem({ 0, 0, 10, 10 });
    AssetCollectionViewNode& node = *canvas->nodes().back();
    for (const FrameCase& c : frames) {
        canvas->appearance().padrect = c.padrect;
        canvas->setImageSizeForNode(node, c.cell);
        EXPECT_EQ(frameOf(0), c.frame) << stringFromRect(c.cell);
    }
    struct PhotoCase {
        Size picture;
        Rect photo;
    };
    const PhotoCase photos[] = {
        { { 400, 400 }, { 0, -50, 300, 300 } },
        { { 800, 400 }, { -50, 0, 400, 200 } },
        { { 600, 400 }, { 0, 0, 300, 200 } },
    };
    for (const PhotoCase& c : photos) {
        canvas->nodes().back()->rootView()->imageView()->setImage(test::solidImage(int(c.picture.width), int(c.picture.height), Color::black()));
        canvas->setImageSizeForNode1(node, { 50, 50, 300, 200 });
        EXPECT_EQ(photoOf(0), c.photo);
    }
    canvas->nodes().back()->rootView()->imageView()->setImage(Image());
    canvas->setImageSizeForNode1(node, { 0, 0, 30, 20 });
    EXPECT_EQ(photoOf(0), photos[2].photo) << "an item without a picture keeps its photo frame";
}

}
}
