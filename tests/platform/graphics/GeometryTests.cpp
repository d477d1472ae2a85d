/*
 * Checks the geometry and colour value types: rects, points and sizes written as text and read
 * back, lenient reading of malformed text, rect arithmetic, affine transform composition and
 * inversion, and conversion of each colour space to RGB.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/graphics/Geometry.h"

using namespace montrelle;

TEST(Geometry, TextualFormsUseShortestRoundTripDigits)
{
    struct Case {
        Rect rect;
        const char* text;
    };
    const Case cases[] = {
        { { 0, 0, 1600, 1200 }, "{{0, 0}, {1600, 1200}}" },
        { { 10.5, -20.25, 0.1, 1e-7 }, "{{10.5, -20.25}, {0.1, 1e-07}}" },
        { { 151.8000030517578, 141.5, -0.0, 3 }, "{{151.8000030517578, 141.5}, {0, 3}}" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringFromRect(c.rect), c.text);
        // Reading the written text gives back an equal rect; -0.0 is written as "0", which still
        // compares equal.
        EXPECT_EQ(rectFromString(c.text), c.rect);
    }
    EXPECT_EQ(stringFromPoint({ 1.25, 2 }), "{1.25, 2}");
    EXPECT_EQ(stringFromSize({ 3, 4.5 }), "{3, 4.5}");
}

TEST(Geometry, EveryDoubleSurvivesTheTextualForm)
{
    // 5e-324 is the smallest positive subnormal, while 1.0 / 3 and 0.1 + 0.2 need all 17
    // significant digits to round-trip.
    const double values[] = { 1.0 / 3, 2.0 / 3 * 1e300, 5e-324, -123456.789012345678, float(350.75f), 0.1 + 0.2 };
    for (double v : values) {
        Rect r { v, -v, v * 2, v / 7 };
        EXPECT_EQ(rectFromString(stringFromRect(r)), r) << stringFromRect(r);
    }
}

TEST(Geometry, LenientReadingNeverFails)
{
    struct Case {
        const char* text;
        Rect expected;
    };
    // Numbers are taken in order wherever they parse, missing ones become 0 and extras are
    // dropped; in the last case only the 1 parses, so it lands in x.
    const Case cases[] = {
        { "", { 0, 0, 0, 0 } },
        { "garbage", { 0, 0, 0, 0 } },
        { "{{1, 2}, {3}", { 1, 2, 3, 0 } },
        { "1 2 3 4 5", { 1, 2, 3, 4 } },
        { "{{+1, .5}, {-.25, 7e1}}", { 1, 0.5, -0.25, 70 } },
        { "{{1e999, -1e999}, {1e-999, 2}}", { HUGE_VAL, -HUGE_VAL, 0, 2 } },
        { "{{-, .}, {e, 1}}", { 1, 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectFromString(c.text), c.expected) << c.text;
    // NaN never compares equal, so it is checked with isnan instead of through a case.
    EXPECT_TRUE(std::isnan(rectFromString("{{nan, 0}, {0, 0}}").x()));
    EXPECT_EQ(pointFromString("{7, 8}"), (Point { 7, 8 }));
    EXPECT_EQ(sizeFromString("{7}"), (Size { 7, 0 }));
}

TEST(Geometry, RectOperations)
{
    Rect a { 0, 0, 10, 10 };
    Rect b { 5, 5, 10, 10 };
    EXPECT_EQ(a.intersection(b), (Rect { 5, 5, 5, 5 }));
    EXPECT_EQ(a.united(b), (Rect { 0, 0, 15, 15 }));
    EXPECT_TRUE(a.intersection(Rect { 10, 0, 5, 5 }).isEmpty());
    EXPECT_TRUE(a.contains(Point { 0, 0 }));
    // The far edge is excluded: x = 10 lies outside a rect spanning 0 to 10.
    EXPECT_FALSE(a.contains(Point { 10, 5 }));
    // The origin moves to 10 − 4 = 6 and 10 − 6 = 4, and the sizes become positive.
    EXPECT_EQ((Rect { 10, 10, -4, -6 }).standardized(), (Rect { 6, 4, 4, 6 }));
    EXPECT_EQ(a.inset(2, 3), (Rect { 2, 3, 6, 4 }));
    // The origin is floored to (0, 0) and the far corner (1.5, 1.2) is ceiled to (2, 2).
    EXPECT_EQ((Rect { 0.5, 0.2, 1, 1 }).integral(), (Rect { 0, 0, 2, 2 }));
}

TEST(Geometry, TransformsCompose)
{
    auto t = AffineTransform::translation(10, 20).concatenated(AffineTransform::rotationDegrees(90));
    Point p = t.apply(Point { 1, 0 });
    // The translation applies first: (1, 0) moves to (11, 20), and rotating that by 90° gives
    // (−20, 11).
    EXPECT_EQ(p, (Point { -20, 11 }));
    auto back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 0, 1e-12);
    EXPECT_EQ(AffineTransform::rotationDegrees(-90).apply(Rect { 0, 0, 4, 2 }), (Rect { 0, -4, 2, 4 }));
    // A zero-determinant scale has no inverse and inverts to the identity.
    EXPECT_TRUE(AffineTransform::scale(0, 1).inverted().isIdentity());
}

#include "platform/graphics/Color.h"

TEST(Color, EverySpaceConvertsToRGB)
{
    struct Case {
        Color color;
        int components;
        Color rgb;
    };
    const Case cases[] = {
        { Color::rgb(0.2, 0.4, 0.6, 0.5), 4, Color::rgb(0.2, 0.4, 0.6, 0.5) },
        { Color::gray(0.25, 0.75), 2, Color::rgb(0.25, 0.25, 0.25, 0.75) },
        { Color::cmyk(1, 0, 0, 0.5, 1), 5, Color::rgb(0, 0.5, 0.5, 1) },
        { Color::rgb(2, -1, NAN), 4, Color::rgb(1, 0, 0) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.numberOfComponents(), c.components);
        EXPECT_EQ(c.color.toRGB(), c.rgb);
    }
    EXPECT_EQ(Color::gray(0.5, 0.2).alpha(), 0.2);
    EXPECT_EQ(Color::gray(0.5).withAlpha(0.3).alpha(), 0.3);
}
