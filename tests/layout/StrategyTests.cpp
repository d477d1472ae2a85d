#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/LayoutFakes.h"
#include "layout/CircularViewLayout.h"
#include "layout/HeartViewLayout.h"
#include "layout/ScatterViewLayout.h"
#include "layout/WrappedViewLayout.h"

using namespace montrelle;
using namespace montrelle::test;

namespace {

template <typename Layout>
void layOut(std::vector<FakeItemView>& items, Rect bounds, int gap = 3)
{
    auto canvas = std::make_shared<View>(bounds);
    Layout layout;
    layout.setNPlace(gap);
    layout.setPadtop(0);
    layout.setPadright(0);
    layout.setPadleft(0);
    layout.setPadbottom(0);
    layout.layoutSubviews(viewsOf(items), *canvas);
}

std::vector<FakeItemView> squares(int count, double side)
{
    return std::vector<FakeItemView>(static_cast<size_t>(count), FakeItemView({ 0, 0, side, side }));
}

void expectAt(const FakeItemView& item, Point expected, const char* what, size_t index)
{
    EXPECT_NEAR(item.center().x, expected.x, 1e-6) << what << " " << index;
    EXPECT_NEAR(item.center().y, expected.y, 1e-6) << what << " " << index;
}

Point onCircle(Point centre, double radius, double degrees)
{
    double a = degrees * M_PI / 180;
    return { centre.x + radius * std::cos(a), centre.y + radius * std::sin(a) };
}

}

TEST(GridLayout, RowsFromTheTopLeftWithTheGap)
{
    auto items = std::vector<FakeItemView>(20, FakeItemView({ 0, 0, 151.8000030517578, 141.5 }));
    layOut<WrappedViewLayout>(items, { 0, 0, 800, 600 }, 7);
    const double xs[] = { 7, 165.8, 324.6, 483.4, 642.2 };
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_NEAR(items[i].frame().x(), xs[i % 5], 1e-4) << i;
        EXPECT_NEAR(items[i].frame().y(), 451.5 - 148.5 * static_cast<double>(i / 5), 1e-9) << i;
        EXPECT_EQ(items[i].rotation(), 0);
    }
}

TEST(GridLayout, RowBreaksAndRowHeights)
{
    // R is 300 wide: a row may end up to 10 points past it, not 10 or more.
    struct Case {
        double thirdWidth;
        bool newRow;
    };
    for (Case c : { Case { 97, false }, Case { 98, true } }) {
        std::vector<FakeItemView> items { FakeItemView({ 0, 0, 100, 100 }), FakeItemView({ 0, 0, 100, 104 }),
            FakeItemView({ 0, 0, c.thirdWidth, 50 }) };
        layOut<WrappedViewLayout>(items, { 0, 0, 300, 1000 }, 6);
        EXPECT_EQ(items[0].frame().origin, (Point { 6, 894 }));
        EXPECT_EQ(items[1].frame().origin, (Point { 112, 890 }));
        if (c.newRow) {
            // The 104-point item did not raise the row: the next row starts 2
            // points below it and 6 below the 100-point one.
            EXPECT_EQ(items[2].frame().maxY(), 888);
            EXPECT_EQ(items[2].frame().x(), 6);
        } else {
            EXPECT_EQ(items[2].frame().origin, (Point { 218, 944 }));
        }
    }
}

TEST(GridLayout, TextItemsAndEmptyPagesAreLeftAlone)
{
    std::vector<FakeItemView> items { FakeItemView({ 50, 60, 70, 80 }, true, 12), FakeItemView({ 0, 0, 100, 100 }) };
    layOut<WrappedViewLayout>(items, { 0, 0, 300, 200 }, 6);
    EXPECT_TRUE(items[0].untouched());
    EXPECT_EQ(items[1].frame().origin, (Point { 6, 94 }));
    std::vector<FakeItemView> none;
    layOut<WrappedViewLayout>(none, { 0, 0, 300, 200 });
    layOut<ScatterViewLayout>(none, { 0, 0, 300, 200 });
    layOut<CircularViewLayout>(none, { 0, 0, 300, 200 });
    layOut<HeartViewLayout>(none, { 0, 0, 300, 200 });
}

TEST(FreeStyleLayout, ThreeDrawsPerPhotoForPlaceAndTilt)
{
    ScriptedDraws draws({}, { 0.5, 0.25, 0.75, 0.999, 0.0, 0.0 });
    std::vector<FakeItemView> items { FakeItemView({ 9, 9, 100, 50 }, false, 20),
        FakeItemView({ 1, 1, 10, 10 }, true), FakeItemView({ 0, 0, 500, 100 }) };
    layOut<ScatterViewLayout>(items, { 0, 0, 400, 300 });
    // Placed upright at (150, 62.5), then turned about its centre.
    EXPECT_NEAR(items[0].center().x, 200, 1e-9);
    EXPECT_NEAR(items[0].center().y, 87.5, 1e-9);
    EXPECT_EQ(items[0].frame().size, (Size { 100, 50 }));
    EXPECT_EQ(items[0].rotation(), 15);
    EXPECT_TRUE(items[1].untouched());
    // Wider than the page: it overhangs, and is still tilted.
    EXPECT_NEAR(items[2].center().x, -99.9 + 250, 1e-9);
    EXPECT_EQ(items[2].rotation(), -30);
    EXPECT_EQ(draws.source().usedDoubles, 6u);
}

TEST(CircularLayout, RingsFromTheOutsideInwardWithLeftoversOnTheOuterRing)
{
    struct Case {
        const char* name;
        int count;
        double side;
        std::vector<std::pair<double, double>> radiusAndDegrees; // per photo, radius as offset from the first
    };
    std::vector<std::pair<double, double>> tenSmall;
    for (int i = 0; i < 6; ++i)
        tenSmall.push_back({ 0, 60.0 * i });
    tenSmall.push_back({ -110, 0 });
    tenSmall.push_back({ -110, 180 });
    tenSmall.push_back({ -220, 0 });
    tenSmall.push_back({ -330, 0 });
    std::vector<std::pair<double, double>> tenOnTwo;
    for (int i = 0; i < 8; ++i)
        tenOnTwo.push_back({ 0, 45.0 * i });
    tenOnTwo.push_back({ -210, 0 });
    tenOnTwo.push_back({ -210, 180 });
    const Case cases[] = {
        // Four rings of 6, 2, 1 and 1; the last lies at a negative radius.
        { "ten of 100", 10, 100, tenSmall },
        // One ring of 6 slots at 60 degrees, the first two-thirds filled.
        { "four of 300", 4, 300, { { 0, 0 }, { 0, 60 }, { 0, 120 }, { 0, 180 } } },
        // Two rings, 7 + 2 slots and one left over for the outer ring.
        { "ten of 200", 10, 200, tenOnTwo },
    };
    for (const Case& c : cases) {
        ScriptedDraws draws; // no jitter, no tilt
        auto items = squares(c.count, c.side);
        layOut<CircularViewLayout>(items, { 0, 0, 1000, 800 });
        double outer = 400 - std::sqrt(2.0) * c.side / 2;
        for (size_t i = 0; i < items.size(); ++i) {
            auto [offset, degrees] = c.radiusAndDegrees[i];
            expectAt(items[i], onCircle({ 500, 400 }, outer + offset, degrees), c.name, i);
        }
    }
}

TEST(CircularLayout, JitterAndTiltFollowTheAngle)
{
    // Per photo: x jitter, y jitter, tilt. Eight slots at 45 degrees.
    ScriptedDraws draws({ 19, 27, 1000, 0, 0, 0, 0, 0, 20 });
    auto items = squares(10, 200);
    layOut<CircularViewLayout>(items, { 0, 0, 1000, 800 });
    double radius = 400 - std::sqrt(2.0) * 100;
    expectAt(items[0], onCircle({ 500 + 19, 400 + 7 }, radius, 0), "jitter", 0);
    // At 0 degrees the tilt is a draw modulo 285; at 90 modulo 15.
    EXPECT_EQ(items[0].rotation(), 1000 % 285);
    EXPECT_EQ(items[2].rotation(), 20 % 15);
}

TEST(CircularLayout, TextItemsWidenTheRingsButStayPut)
{
    ScriptedDraws draws;
    auto items = squares(3, 300);
    items.insert(items.begin() + 1, FakeItemView({ 5, 5, 300, 300 }, true));
    layOut<CircularViewLayout>(items, { 0, 0, 1000, 800 });
    // Four views give 6 slots; the three photos take 0, 60 and 120 degrees.
    double radius = 400 - std::sqrt(2.0) * 150;
    EXPECT_TRUE(items[1].untouched());
    expectAt(items[2], onCircle({ 500, 400 }, radius, 60), "text", 2);
    expectAt(items[3], onCircle({ 500, 400 }, radius, 120), "text", 3);
}

TEST(RingLayouts, DegenerateSizesMoveNothingAndManyRingsStayInTheTable)
{
    ScriptedDraws draws;
    {
        // A zero-width last item gives no cell size.
        auto items = squares(3, 100);
        items.push_back(FakeItemView({ 0, 0, 0, 100 }));
        layOut<CircularViewLayout>(items, { 0, 0, 1000, 800 });
        layOut<HeartViewLayout>(items, { 0, 0, 1000, 800 });
        for (const auto& item : items)
            EXPECT_TRUE(item.untouched());
    }
    {
        // An item so large the start radius is below minus the cell size.
        std::vector<FakeItemView> items { FakeItemView({ 0, 0, 3000, 3000 }), FakeItemView({ 0, 0, 100, 100 }) };
        layOut<CircularViewLayout>(items, { 0, 0, 1000, 800 });
        for (const auto& item : items)
            EXPECT_TRUE(item.untouched());
    }
    {
        // One-point items on a large page would make thousands of rings: the
        // rings beyond the table's twelve fold into the outer ring, and every
        // photo is still placed.
        auto items = squares(200, 1);
        layOut<CircularViewLayout>(items, { 0, 0, 10000, 8000 });
        for (const auto& item : items)
            EXPECT_FALSE(item.untouched());
        auto heart = squares(200, 1);
        heart.push_back(FakeItemView({ 0, 0, 1, 1 }, true));
        layOut<HeartViewLayout>(heart, { 0, 0, 10000, 8000 });
        for (size_t i = 0; i + 1 < heart.size(); ++i)
            EXPECT_FALSE(heart[i].untouched()) << i;
    }
}

TEST(HeartLayout, LobesAndBottomAroundTheThreeCentres)
{
    // On a 1000 x 800 page: q = 170, lobes at (310, 570) and (690, 570),
    // bottom at (500, 280).
    const Point left { 310, 570 };
    const Point right { 690, 570 };
    const Point bottom { 500, 280 };
    struct Case {
        const char* name;
        int count;
        double side;
        std::vector<Point> expected;
    };
    std::vector<Point> twelve;
    for (int i = 0; i < 6; ++i) {
        Point p = onCircle(left, 170, 60.0 * i);
        if (i == 4) // 240 degrees: pulled in toward the tip
            p = p.translated(10, -30);
        twelve.push_back(p);
    }
    for (int i = 0; i < 6; ++i)
        twelve.push_back(onCircle(right, 170, 60.0 * i));
    std::vector<Point> thirteen = twelve;
    // A full ring of six steps ends just short of 360 degrees: sector 359.
    thirteen.push_back(onCircle(bottom, 170, 0).translated(-30, 0));
    const Case cases[] = {
        { "12 photos, one ring", 12, 200, twelve },
        { "13 photos", 13, 200, thirteen },
        { "1 photo", 1, 200, { onCircle(bottom, 170, 0).translated(20, 20) } },
        { "2 photos", 2, 200, { onCircle(bottom, 170, 0).translated(20, 20), onCircle(bottom, 170, 180).translated(15, 0) } },
    };
    for (const Case& c : cases) {
        ScriptedDraws draws;
        auto items = squares(c.count, c.side);
        layOut<HeartViewLayout>(items, { 0, 0, 1000, 800 });
        for (size_t i = 0; i < items.size(); ++i)
            expectAt(items[i], c.expected[i], c.name, i);
    }
}

TEST(HeartLayout, ThirtyPhotosOnTwoRingsPerGroup)
{
    ScriptedDraws draws;
    auto items = squares(30, 100);
    layOut<HeartViewLayout>(items, { 0, 0, 1000, 800 });
    // Each lobe: 8 photos at 45 degrees on the outer ring, 2 on the inner.
    expectAt(items[1], onCircle({ 310, 570 }, 170, 45), "left outer", 1);
    expectAt(items[9], onCircle({ 310, 570 }, 60, 180), "left inner", 9);
    expectAt(items[10], onCircle({ 690, 570 }, 170, 0), "right outer", 10);
    // The bottom continues at a whole number of turns: sector 0.
    expectAt(items[20], onCircle({ 500, 280 }, 170, 0).translated(20, 20), "bottom", 20);
    expectAt(items[29], onCircle({ 500, 280 }, 60, 180).translated(15, 0), "bottom inner", 29);
}
