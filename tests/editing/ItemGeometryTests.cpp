#include <cmath>

#include <gtest/gtest.h>

#include "editing/ItemGeometry.h"

namespace montrelle {
namespace {

TEST(AngleFromNorthTest, MeasuresFromNorthTurningEast)
{
    struct Case {
        Point target;
        bool flipped;
        float expected;
    };
    const Case cases[] = {
        { { 0, 1 }, false, 0 },
        { { 1, 0 }, false, 90 },
        { { 0, -1 }, false, 180 },
        { { -1, 0 }, false, 270 },
        { { 1, 1 }, false, 45 },
        // Flipped, y grows downwards: east stays east, "up" is south.
        { { 1, 0 }, true, 90 },
        { { 0, 1 }, true, 180 },
    };
    for (const Case& c : cases) {
        auto a = AngleFromNorth({ 0, 0 }, c.target, c.flipped);
        ASSERT_TRUE(a.has_value());
        EXPECT_FLOAT_EQ(*a, c.expected) << c.target.x << "," << c.target.y << " flipped " << c.flipped;
    }
}

TEST(AngleFromNorthTest, RadiansOfDegrees)
{
    EXPECT_DOUBLE_EQ(radians(180), 3.141592653589793);
    EXPECT_DOUBLE_EQ(radians(-90), -3.141592653589793 / 2);
}

TEST(AngleFromNorthTest, TwoEqualPointsHaveNoDirectionRatherThanNaN)
{
    EXPECT_FALSE(AngleFromNorth({ 3, 4 }, { 3, 4 }, false).has_value());
}

TEST(ResizedItemSizeTest, HandleRulesAndAspect)
{
    struct Case {
        int type;
        double dx, dy;
        bool keepAspect;
        Size expected;
    };
    const Size start { 160, 120 };
    const Size aspect { 4, 3 };
    const Case cases[] = {
        { 5, 8, 0, true, { 168, 126 } }, // right edge, height follows 4:3
        { 4, 8, 0, true, { 152, 114 } }, // left edge pulled right narrows
        { 6, 0, 8, true, { 160 + 8 * 4 / 3.0, 128 } }, // bottom edge dragged down
        { 7, 0, 8, false, { 160, 112 } }, // top edge dragged down, text
        // A corner with equal motion on both axes goes by the vertical one.
        { 2, 5, 5, false, { 160, 125 } },
        { 2, 6, 5, false, { 166, 120 } },
        { 0, 3, -3, false, { 160, 117 } },
    };
    for (const Case& c : cases) {
        auto size = resizedItemSize(start, c.type, c.dx, c.dy, aspect, c.keepAspect);
        ASSERT_TRUE(size.has_value()) << c.type;
        EXPECT_DOUBLE_EQ(size->width, c.expected.width) << "type " << c.type;
        EXPECT_DOUBLE_EQ(size->height, c.expected.height) << "type " << c.type;
    }
    EXPECT_FALSE(resizedItemSize(start, -1, 8, 0, aspect, true).has_value());
    // A source without area keeps the other side rather than making NaN.
    auto noAspect = resizedItemSize(start, 5, 8, 0, Size { 0, 0 }, true);
    ASSERT_TRUE(noAspect.has_value());
    EXPECT_EQ(*noAspect, (Size { 168, 120 }));
}

TEST(ResizedPhotoSizeTest, CellLayoutsFollowTheHorizontalMotionOnly)
{
    const Size start { 150, 100 };
    const Size aspect { 3, 2 };
    // Handle 2 by +6: width + 6, height + 4.
    EXPECT_EQ(*resizedPhotoSize(start, 2, 6, 0, aspect, true), (Size { 156, 104 }));
    // Handle 6 on a cell layout follows dx, the other way.
    EXPECT_EQ(*resizedPhotoSize(start, 6, 6, 0, aspect, true), (Size { 144, 96 }));
    // On a free layout handle 6 ignores dx and follows dy.
    EXPECT_EQ(*resizedPhotoSize(start, 6, 6, 0, aspect, false), start);
    EXPECT_EQ(*resizedPhotoSize(start, 6, 0, 4, aspect, false), (Size { 156, 104 }));
}

TEST(ResizedOriginTest, HalfTheChangeSignedByTheQuadrantOfTheTurn)
{
    struct Case {
        double rotation;
        Point item;
        Point photo;
    };
    // dW = 8, dH = 6 from the origin (100, 100).
    const Case cases[] = {
        { 0, { 96, 97 }, { 96, 97 } },
        { 45, { 96, 97 }, { 96, 97 } },
        { 90, { 104, 97 }, { 104, 103 } },
        { 180, { 104, 103 }, { 104, 103 } },
        { 270, { 96, 103 }, { 96, 97 } },
        { 315, { 96, 97 }, { 96, 97 } },
        { -30, { 96, 97 }, { 96, 97 } },
        { -90, { 96, 103 }, { 104, 103 } },
        // Four quarter turns are upright again.
        { 360, { 96, 97 }, { 96, 97 } },
        { 450, { 104, 97 }, { 96, 97 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resizedItemOrigin({ 100, 100 }, 8, 6, c.rotation), c.item) << c.rotation;
        EXPECT_EQ(resizedPhotoOrigin({ 100, 100 }, 8, 6, c.rotation), c.photo) << c.rotation;
    }
    EXPECT_EQ(resizedItemOrigin({ 100, 100 }, 8, 6, std::nan("")), (Point { 100, 100 }));
}

}
}
