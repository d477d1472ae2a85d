#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/qt/PainterContext.h"

using namespace montrelle;

namespace {

const Color kRed = Color::rgb(1, 0, 0);
const Color kBlue = Color::rgb(0, 0, 1);

bool isTransparent(PixelARGB p) { return p.alpha == 0; }
bool isOpaqueRed(PixelARGB p) { return p == PixelARGB { 255, 255, 0, 0 }; }
bool isOpaqueBlue(PixelARGB p) { return p == PixelARGB { 255, 0, 0, 255 }; }

}

TEST(GraphicsContext, OriginIsBottomLeftAndYGrowsUpward)
{
    BitmapContext context(20, 20);
    context.setFillColor(kRed);
    context.fillRect({ 0, 0, 10, 5 });
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(2, 2)));
    EXPECT_TRUE(isTransparent(context.pixelAt(2, 15)));
    // The bitmap stores rows top first: the filled band is its last rows.
    Bitmap pixels = context.bitmap();
    EXPECT_TRUE(isOpaqueRed(pixels.pixel(2, 19)));
    EXPECT_TRUE(isTransparent(pixels.pixel(2, 0)));
    EXPECT_EQ(context.size(), (Size { 20, 20 }));
}

TEST(GraphicsContext, RoundedRectLeavesItsCornersOpen)
{
    BitmapContext context(100, 100);
    context.setFillColor(kBlue);
    context.fillRoundedRect({ 10, 10, 80, 80 }, 20, 20);
    EXPECT_TRUE(isTransparent(context.pixelAt(11, 11)));
    EXPECT_TRUE(isTransparent(context.pixelAt(88, 88)));
    EXPECT_TRUE(isOpaqueBlue(context.pixelAt(50, 50)));
    // The straight sides run right to the rectangle's edges.
    EXPECT_TRUE(isOpaqueBlue(context.pixelAt(11, 50)));
    EXPECT_TRUE(isOpaqueBlue(context.pixelAt(50, 88)));
    // Just inside the arc, not just outside it.
    EXPECT_TRUE(isOpaqueBlue(context.pixelAt(17, 17)));

    BitmapContext stroked(100, 100);
    stroked.setStrokeColor(kBlue);
    stroked.setLineWidth(4);
    stroked.strokeRoundedRect({ 10, 10, 80, 80 }, 20, 20);
    EXPECT_TRUE(isOpaqueBlue(stroked.pixelAt(10, 50)));
    EXPECT_TRUE(isTransparent(stroked.pixelAt(50, 50)));
    EXPECT_TRUE(isTransparent(stroked.pixelAt(10, 10)));
}

TEST(GraphicsContext, LinearGradientRunsFromStartPointToEndPointInYUpSpace)
{
    BitmapContext context(10, 100);
    context.drawLinearGradient(Gradient::between(Color::black(), Color::white()), { 0, 0 }, { 0, 100 });
    int previous = -1;
    for (int y = 0; y < 100; y += 10) {
        PixelARGB p = context.pixelAt(5, y);
        EXPECT_EQ(p.alpha, 255);
        EXPECT_GT(p.red, previous) << "row " << y;
        previous = p.red;
    }
    EXPECT_LT(context.pixelAt(5, 0).red, 10);
    EXPECT_GT(context.pixelAt(5, 99).red, 245);
}

TEST(GraphicsContext, GradientsExtendOnlyWhereAsked)
{
    using GC = GraphicsContext;
    struct Case {
        unsigned options;
        bool before;
        bool after;
    };
    const Case cases[] = {
        { 0, false, false },
        { GC::DrawsBeforeStartLocation, true, false },
        { GC::DrawsAfterEndLocation, false, true },
        { GC::DrawsBeforeStartLocation | GC::DrawsAfterEndLocation, true, true },
    };
    for (const auto& c : cases) {
        BitmapContext linear(10, 100);
        linear.drawLinearGradient(Gradient::between(kRed, kBlue), { 0, 30 }, { 0, 70 }, c.options);
        EXPECT_EQ(isOpaqueRed(linear.pixelAt(5, 10)), c.before) << c.options;
        EXPECT_EQ(isTransparent(linear.pixelAt(5, 10)), !c.before) << c.options;
        EXPECT_EQ(isOpaqueBlue(linear.pixelAt(5, 90)), c.after) << c.options;
        EXPECT_EQ(isTransparent(linear.pixelAt(5, 90)), !c.after) << c.options;
        EXPECT_EQ(linear.pixelAt(5, 50).alpha, 255);

        // Concentric circles: before the start is inside the inner circle,
        // after the end is outside the outer one.
        BitmapContext radial(100, 100);
        radial.drawRadialGradient(Gradient::between(kRed, kBlue), { 50, 50 }, 10, { 50, 50 }, 40, c.options);
        EXPECT_EQ(isOpaqueRed(radial.pixelAt(50, 50)), c.before) << c.options;
        EXPECT_EQ(isTransparent(radial.pixelAt(50, 50)), !c.before) << c.options;
        EXPECT_EQ(isOpaqueBlue(radial.pixelAt(97, 50)), c.after) << c.options;
        EXPECT_EQ(isTransparent(radial.pixelAt(97, 50)), !c.after) << c.options;
        EXPECT_EQ(radial.pixelAt(50, 75).alpha, 255);
    }
}

TEST(GraphicsContext, RadialGradientBlendsFromStartCircleToEndCircle)
{
    BitmapContext context(100, 100);
    context.drawRadialGradient(Gradient::between(kRed, kBlue), { 50, 50 }, 0, { 50, 50 }, 50, 0);
    PixelARGB nearCentre = context.pixelAt(51, 50);
    PixelARGB nearRim = context.pixelAt(50, 97);
    EXPECT_GT(nearCentre.red, 230);
    EXPECT_GT(nearRim.blue, 230);
    EXPECT_TRUE(isTransparent(context.pixelAt(2, 2)));
}

TEST(GraphicsContext, ShadowFallsAtItsOffsetInBaseSpace)
{
    for (double scale : { 1.0, 2.0 }) {
        BitmapContext context(100, 100);
        context.scaleCTM(scale, scale);
        context.setFillColor(kRed);
        // Offsets are in base space: the transform scales the shape, not the
        // shadow's offset.
        context.setShadow({ 10, -10 }, 0, Color::black());
        context.fillRect({ 20 / scale, 40 / scale, 20 / scale, 20 / scale });
        EXPECT_TRUE(isOpaqueRed(context.pixelAt(30, 50))) << scale;
        // Right of and below the shape: the shadow, opaque black.
        EXPECT_EQ(context.pixelAt(45, 35), (PixelARGB { 255, 0, 0, 0 })) << scale;
        // Left of and above it: nothing.
        EXPECT_TRUE(isTransparent(context.pixelAt(15, 62))) << scale;
        EXPECT_TRUE(isTransparent(context.pixelAt(50, 55))) << scale;
    }
}

TEST(GraphicsContext, BlurredShadowFadesAcrossItsEdge)
{
    BitmapContext context(100, 100);
    context.setFillColor(kRed);
    context.setShadow({ 0, -30 }, 8, Color::black());
    context.fillRect({ 30, 60, 40, 20 });
    // The shadow's edge (y = 50) lies halfway through the fade.
    int inside = context.pixelAt(50, 40).alpha;
    int edge = context.pixelAt(50, 50).alpha;
    int outside = context.pixelAt(50, 56).alpha;
    EXPECT_GT(inside, 240);
    EXPECT_NEAR(edge, 128, 30);
    EXPECT_LT(outside, 40);
    EXPECT_TRUE(isTransparent(context.pixelAt(50, 70 - 30 - 20 - 15)));

    // An absurd blur stays a haze rather than a giant surface.
    BitmapContext hazy(100, 100);
    hazy.setShadow({ 0, 0 }, 1e12, Color::black());
    hazy.fillRect({ 30, 60, 40, 20 });
    EXPECT_EQ(hazy.pixelAt(50, 70).alpha, 255);

    // The default colour is black at a third.
    BitmapContext soft(100, 100);
    soft.setShadow({ 0, -30 }, 0);
    soft.fillRect({ 30, 60, 40, 20 });
    EXPECT_NEAR(soft.pixelAt(50, 40).alpha, 85, 1);
}

// A wide blur is worked out on a coarser grid and scaled back up: at every
// width the shadow of a rectangle must stay what a Gaussian blur makes of
// it, the fade across each pair of edges the Gaussian's cumulative
// distribution, and sit exactly where the offset puts it; whether the
// rectangle is filled or a bitmap laid down pixel for pixel.
TEST(GraphicsContext, ShadowBlurFollowsAGaussianAtEveryWidth)
{
    auto fade = [](double at, double from, double to, double sigma) {
        auto cdf = [sigma](double x) { return 0.5 * std::erfc(-x / (sigma * std::sqrt(2.0))); };
        return cdf(at - from) - cdf(at - to);
    };
    const int shapeWidth = 90, shapeHeight = 50;
    BitmapContext block(shapeWidth, shapeHeight);
    block.fillRect({ 0, 0, double(shapeWidth), double(shapeHeight) });
    Bitmap blockPixels = block.bitmap();
    for (auto [blur, asBitmap] : { std::pair { 3.0, false }, { 8.0, false }, { 20.0, false }, { 36.0, false },
             { 80.0, false }, { 3.0, true }, { 24.0, true }, { 80.0, true } }) {
        double sigma = blur / 2;
        int reach = int(std::ceil(3 * sigma)) + 2;
        int width = shapeWidth + 2 * reach, height = shapeHeight + 2 * reach;
        // The shape in the top half, its shadow cast into the bottom half.
        BitmapContext context(width, 2 * height);
        context.setShadow({ 0, -double(height) }, blur, Color::black());
        Rect shape { double(reach), double(height + reach), double(shapeWidth), double(shapeHeight) };
        if (asBitmap)
            context.drawBitmap(blockPixels, shape);
        else
            context.fillRect(shape);
        double worst = 0, total = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double expected = 255 * fade(x + 0.5, reach, reach + shapeWidth, sigma)
                    * fade(y + 0.5, reach, reach + shapeHeight, sigma);
                double error = std::abs(context.pixelAt(x, y).alpha - expected);
                worst = std::max(worst, error);
                total += error;
            }
        }
        double mean = total / (double(width) * height);
        EXPECT_LE(worst, 6) << "blur " << blur << (asBitmap ? " under a bitmap" : "");
        EXPECT_LE(mean, 1) << "blur " << blur << (asBitmap ? " under a bitmap" : "");
    }
}

TEST(GraphicsContext, ShadowAndShapeStayInsideTheClip)
{
    BitmapContext context(100, 100);
    context.clipToRect({ 0, 0, 100, 50 });
    context.setFillColor(kRed);
    context.setShadow({ 10, 10 }, 0, Color::black());
    context.fillRect({ 20, 20, 20, 20 });
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(25, 25)));
    EXPECT_EQ(context.pixelAt(45, 45).alpha, 255);
    EXPECT_TRUE(isTransparent(context.pixelAt(45, 52)));
}

TEST(GraphicsContext, TransformsConcatenateAndSaveRestoreUndoesThem)
{
    BitmapContext context(100, 100);
    context.saveGState();
    context.translateCTM(50, 50);
    context.rotateCTM(kPi / 2);
    context.setFillColor(kRed);
    // Rotated a quarter turn counter-clockwise, x runs up and y runs left.
    context.fillRect({ 0, 0, 20, 10 });
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(45, 60)));
    EXPECT_TRUE(isTransparent(context.pixelAt(55, 60)));
    EXPECT_TRUE(isTransparent(context.pixelAt(45, 45)));
    Point mapped = context.ctm().apply(Point { 20, 0 });
    EXPECT_NEAR(mapped.x, 50, 1e-9);
    EXPECT_NEAR(mapped.y, 70, 1e-9);
    context.restoreGState();

    EXPECT_TRUE(context.ctm().isIdentity());
    // The colour came back too.
    context.fillRect({ 0, 0, 5, 5 });
    EXPECT_EQ(context.pixelAt(2, 2), (PixelARGB { 255, 0, 0, 0 }));
    // A restore with nothing saved leaves the state alone.
    context.translateCTM(5, 0);
    context.restoreGState();
    EXPECT_EQ(context.ctm(), AffineTransform::translation(5, 0));
}

TEST(GraphicsContext, EachRestoreTakesBackTheClipAndTransformOfItsOwnSave)
{
    // Saves nested three deep, some clipping and some only moving, with
    // moves made both before and after a clip within one level; inside a
    // transparency layer too.
    BitmapContext context(100, 100);
    auto look = [&] { return std::make_pair(context.clipBoundingBox(), context.ctm()); };
    auto whole = look();
    context.saveGState();
    context.translateCTM(10, 0);
    auto moved = look();
    context.saveGState();
    context.translateCTM(0, 10);
    context.clipToRect({ 0, 0, 50, 50 });
    context.translateCTM(5, 5);
    auto clipped = look();
    context.saveGState();
    context.scaleCTM(2, 2);
    context.restoreGState();
    EXPECT_EQ(look(), clipped) << "a save that only moved";
    context.saveGState();
    context.clipToPath(Path::ellipse({ 0, 0, 20, 20 }));
    context.beginTransparencyLayer();
    context.saveGState();
    context.clipToRect({ 0, 0, 5, 5 });
    context.restoreGState();
    context.endTransparencyLayer();
    context.restoreGState();
    EXPECT_EQ(look(), clipped) << "a save that clipped twice, a layer between";
    context.restoreGState();
    EXPECT_EQ(look(), moved);
    context.restoreGState();
    EXPECT_EQ(look(), whole);
    // What is drawn after the restores is unclipped.
    context.setFillColor(kRed);
    context.fillRect({ 90, 90, 10, 10 });
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(95, 95)));
}

TEST(GraphicsContext, ClipsToRectsAndPathsUntilRestored)
{
    BitmapContext context(100, 100);
    context.saveGState();
    context.clipToPath(Path::ellipse({ 0, 0, 100, 100 }));
    context.clipToRect({ 0, 0, 100, 50 });
    EXPECT_EQ(context.clipBoundingBox(), (Rect { 0, 0, 100, 50 }));
    context.setFillColor(kRed);
    context.fillRect({ 0, 0, 100, 100 });
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(50, 25)));
    EXPECT_TRUE(isTransparent(context.pixelAt(50, 75)));
    EXPECT_TRUE(isTransparent(context.pixelAt(2, 2)));
    context.restoreGState();
    EXPECT_EQ(context.clipBoundingBox(), (Rect { 0, 0, 100, 100 }));
    context.fillRect({ 0, 90, 100, 10 });
    EXPECT_EQ(context.pixelAt(50, 95), (PixelARGB { 255, 0, 0, 0 }));
}

TEST(GraphicsContext, TransparencyLayerAppliesAlphaToTheGroup)
{
    auto draw = [](BitmapContext& context, bool asGroup) {
        context.setAlpha(0.5);
        if (asGroup)
            context.beginTransparencyLayer();
        context.setFillColor(kRed);
        context.fillRect({ 0, 0, 60, 20 });
        context.fillRect({ 40, 0, 60, 20 });
        if (asGroup)
            context.endTransparencyLayer();
    };
    BitmapContext separately(100, 20);
    draw(separately, false);
    EXPECT_GT(separately.pixelAt(50, 10).alpha, separately.pixelAt(10, 10).alpha);

    BitmapContext grouped(100, 20);
    draw(grouped, true);
    EXPECT_NEAR(grouped.pixelAt(10, 10).alpha, 128, 1);
    EXPECT_EQ(grouped.pixelAt(50, 10), grouped.pixelAt(10, 10));
    EXPECT_EQ(grouped.pixelAt(90, 10), grouped.pixelAt(10, 10));
}

TEST(GraphicsContext, TransparencyLayerCastsOneShadowAndKeepsTheTransform)
{
    BitmapContext context(100, 100);
    context.translateCTM(10, 10);
    context.setShadow({ 20, 0 }, 0, Color::black());
    context.beginTransparencyLayer();
    context.setFillColor(kRed);
    context.fillRect({ 0, 0, 20, 20 });
    context.fillRect({ 20, 0, 20, 20 });
    context.endTransparencyLayer();
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(15, 15)));
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(45, 15)));
    EXPECT_EQ(context.pixelAt(65, 15), (PixelARGB { 255, 0, 0, 0 }));
    EXPECT_TRUE(isTransparent(context.pixelAt(75, 15)));
}

TEST(GraphicsContext, DashedLinesLeaveGaps)
{
    BitmapContext context(100, 10);
    context.setStrokeColor(kBlue);
    context.setLineWidth(4);
    context.setLineDash(0, { 10, 10 });
    Path line;
    line.moveTo({ 0, 5 });
    line.lineTo({ 100, 5 });
    context.strokePath(line);
    EXPECT_TRUE(isOpaqueBlue(context.pixelAt(5, 5)));
    EXPECT_TRUE(isTransparent(context.pixelAt(15, 5)));
    EXPECT_TRUE(isOpaqueBlue(context.pixelAt(25, 5)));
}

TEST(GraphicsContext, ClearRectMakesPixelsTransparentWhateverTheBlendMode)
{
    BitmapContext context(20, 20);
    context.setFillColor(kRed);
    context.fillRect({ 0, 0, 20, 20 });
    context.setBlendMode(GraphicsContext::BlendMode::Multiply);
    context.setAlpha(0.5);
    context.clearRect({ 0, 0, 10, 20 });
    EXPECT_TRUE(isTransparent(context.pixelAt(5, 5)));
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(15, 5)));
}

TEST(GraphicsContext, ImagesDrawUprightAndScaled)
{
    // A bitmap whose top half is red and bottom half blue, as stored.
    BitmapContext source(4, 4);
    source.setFillColor(kRed);
    source.fillRect({ 0, 2, 4, 2 });
    source.setFillColor(kBlue);
    source.fillRect({ 0, 0, 4, 2 });
    Image image = source.makeImage();
    ASSERT_FALSE(image.isNull());

    BitmapContext context(40, 40);
    context.drawImage(image, { 0, 0, 40, 40 });
    EXPECT_TRUE(isOpaqueRed(context.pixelAt(20, 35)));
    EXPECT_TRUE(isOpaqueBlue(context.pixelAt(20, 5)));

    // Drawing into a flipped rectangle under a flipped transform, as a
    // y-down view does, still shows it upright on screen.
    BitmapContext flipped(40, 40);
    flipped.translateCTM(0, 40);
    flipped.scaleCTM(1, -1);
    flipped.translateCTM(0, 40);
    flipped.scaleCTM(1, -1);
    flipped.drawImage(image, { 0, 0, 40, 40 });
    EXPECT_TRUE(isOpaqueRed(flipped.pixelAt(20, 35)));
}

TEST(GraphicsContext, EmptyOrHugeBitmapContextsDrawNothingAndDoNotCrash)
{
    for (auto [w, h] : { std::pair { 0, 10 }, { 10, -1 }, { 100000, 100000 } }) {
        BitmapContext context(w, h);
        EXPECT_FALSE(context.isValid());
        context.saveGState();
        context.setShadow({ 1, 1 }, 3);
        context.fillRect({ 0, 0, 5, 5 });
        context.beginTransparencyLayer();
        context.drawLinearGradient(Gradient::between(kRed, kBlue), { 0, 0 }, { 0, 1 });
        context.endTransparencyLayer();
        context.restoreGState();
        EXPECT_TRUE(context.bitmap().isNull());
        EXPECT_TRUE(isTransparent(context.pixelAt(0, 0)));
    }
}

TEST(GraphicsContext, BitmapHandedOutDoesNotChangeWithLaterDrawing)
{
    BitmapContext context(10, 10);
    Bitmap before = context.bitmap();
    context.setFillColor(kRed);
    context.fillRect({ 0, 0, 10, 10 });
    EXPECT_TRUE(isTransparent(before.pixel(5, 5)));
    EXPECT_TRUE(isOpaqueRed(context.bitmap().pixel(5, 5)));
}

TEST(PainterContext, FlipsAQtPainterIntoYUpSpaceAndHandsItBackUnchanged)
{
    QImage device(50, 40, QImage::Format_ARGB32_Premultiplied);
    device.fill(Qt::transparent);
    QPainter painter(&device);
    QTransform before = painter.worldTransform();
    {
        PainterContext context(painter, QRect(10, 0, 40, 40));
        context.setFillColor(kRed);
        context.saveGState(); // left unbalanced on purpose
        context.clipToRect({ 0, 0, 30, 30 });
        context.fillRect({ 0, 0, 5, 5 });
        EXPECT_EQ(context.size(), (Size { 40, 40 }));
    }
    EXPECT_EQ(painter.worldTransform(), before);
    EXPECT_FALSE(painter.hasClipping()) << "the clip went with the context";
    painter.end();
    // The context's origin is the area's bottom-left corner.
    EXPECT_EQ(device.pixel(12, 38), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(device.pixel(12, 30)), 0);
    EXPECT_EQ(qAlpha(device.pixel(5, 38)), 0);
}

TEST(Path, BoundsContainmentAndTransforms)
{
    Path rounded = Path::roundedRect({ 10, 10, 80, 40 }, 10, 10);
    EXPECT_EQ(rounded.bounds(), (Rect { 10, 10, 80, 40 }));
    EXPECT_TRUE(rounded.contains({ 50, 30 }));
    EXPECT_FALSE(rounded.contains({ 11, 11 }));
    EXPECT_FALSE(rounded.contains({ 95, 30 }));

    Path moved = rounded.transformed(AffineTransform::translation(5, -10).concatenated(AffineTransform::scale(2, 2)));
    EXPECT_EQ(moved.bounds(), (Rect { 30, 0, 160, 80 }));
    EXPECT_EQ(rounded.bounds(), (Rect { 10, 10, 80, 40 }));

    // Radii past half a side are clamped rather than bulging out.
    EXPECT_EQ(Path::roundedRect({ 0, 0, 20, 10 }, 50, 50).bounds(), (Rect { 0, 0, 20, 10 }));
    EXPECT_TRUE(Path().isEmpty());
    EXPECT_EQ(Path().bounds(), Rect {});
}

TEST(Path, ArcsTurnTheAskedWayInYUpSpace)
{
    Path counterClockwise;
    counterClockwise.addArc({ 0, 0 }, 10, 0, 90);
    Rect quarter = counterClockwise.bounds();
    EXPECT_NEAR(quarter.minX(), 0, 1e-6);
    EXPECT_NEAR(quarter.minY(), 0, 1e-6);
    EXPECT_NEAR(quarter.maxX(), 10, 1e-6);
    EXPECT_NEAR(quarter.maxY(), 10, 1e-6);
    EXPECT_NEAR(counterClockwise.currentPoint().x, 0, 1e-6);
    EXPECT_NEAR(counterClockwise.currentPoint().y, 10, 1e-6);

    Path clockwise;
    clockwise.addArc({ 0, 0 }, 10, 0, 90, true);
    Rect threeQuarters = clockwise.bounds();
    EXPECT_NEAR(threeQuarters.minX(), -10, 1e-6);
    EXPECT_NEAR(threeQuarters.minY(), -10, 1e-6);
    EXPECT_NEAR(clockwise.currentPoint().y, 10, 1e-6);

    // A closed pie slice holds the points of its quarter only.
    Path pie;
    pie.moveTo({ 0, 0 });
    pie.addArc({ 0, 0 }, 10, 0, 90);
    pie.closePath();
    EXPECT_TRUE(pie.contains({ 3, 3 }));
    EXPECT_FALSE(pie.contains({ -3, 3 }));
    EXPECT_FALSE(pie.contains({ 3, -3 }));
}

TEST(Path, FillRuleDecidesWhetherAnInnerLoopIsAHole)
{
    Path rings;
    rings.addRect({ 0, 0, 30, 30 });
    rings.addRect({ 10, 10, 10, 10 });
    EXPECT_EQ(rings.fillRule(), Path::FillRule::NonZero);
    EXPECT_TRUE(rings.contains({ 15, 15 }));
    rings.setFillRule(Path::FillRule::EvenOdd);
    EXPECT_FALSE(rings.contains({ 15, 15 }));
    EXPECT_TRUE(rings.contains({ 5, 5 }));
}

// Large bitmaps take memory of their own, which the system hands over
// zeroed, rather than memory cleared by hand: both must read transparent,
// and a copy written to must leave the other, alive or gone, as it was.
TEST(Bitmap, NewBitmapsAreTransparentAndCopiesWriteApartAtEverySize)
{
    struct Case {
        int width, height;
    };
    // 10 × 10 is cleared by hand; 512 × 512 (1 MiB) and 6000 × 700 (16 MB)
    // are mapped.
    for (Case size : { Case { 10, 10 }, Case { 512, 512 }, Case { 6000, 700 } }) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        auto original = std::make_unique<Bitmap>(size.width, size.height);
        ASSERT_FALSE(original->isNull());
        for (int y : { 0, size.height / 2, size.height - 1 }) {
            const uint32_t* row = original->row(y);
            EXPECT_TRUE(std::all_of(row, row + size.width, [](uint32_t p) { return p == 0; })) << "row " << y;
        }
        original->mutableRow(size.height - 1)[size.width - 1] = 0xFF0000FFu;
        Bitmap copy = *original;
        copy.mutableRow(0)[0] = 0xFFFF0000u;
        EXPECT_EQ(original->row(0)[0], 0u);
        original.reset();
        EXPECT_EQ(copy.row(0)[0], 0xFFFF0000u);
        EXPECT_EQ(copy.row(size.height - 1)[size.width - 1], 0xFF0000FFu);
    }
}

// While an export reuses the memory of large bitmaps gone, a new one made
// there must still read transparent, and a copy that outlives the reuse
// keeps its pixels.
TEST(Bitmap, ALargeBitmapInTheMemoryOfOneGoneIsTransparent)
{
    Bitmap kept;
    {
        Bitmap::MemoryReuse reuse;
        const uint8_t* gone = nullptr;
        {
            Bitmap dirty = Bitmap::unfilled(1000, 700);
            for (int y = 0; y < dirty.height(); ++y)
                std::fill_n(dirty.mutableRow(y), dirty.width(), 0xFF336699u);
            gone = dirty.bits();
        }
        // A little smaller: it fits in what the last one left.
        Bitmap fresh(900, 650);
        ASSERT_FALSE(fresh.isNull());
        EXPECT_EQ(fresh.bits(), gone) << "the memory of the bitmap gone, taken again";
        int stale = 0;
        for (int y = 0; y < fresh.height(); ++y) {
            const uint32_t* row = fresh.row(y);
            stale += int(std::count_if(row, row + fresh.width(), [](uint32_t p) { return p != 0; }));
        }
        EXPECT_EQ(stale, 0);
        fresh.mutableRow(10)[10] = 0xFF00FF00u;
        kept = fresh;
    }
    EXPECT_EQ(kept.row(10)[10], 0xFF00FF00u);
    EXPECT_EQ(kept.row(0)[0], 0u);
}

TEST(Image, FromBitmapKeepsItsPixelsAndSize)
{
    EXPECT_TRUE(Image::fromBitmap(Bitmap()).isNull());

    Bitmap thumbnail(160, 120);
    ASSERT_FALSE(thumbnail.isNull());
    Image image = Image::fromBitmap(thumbnail);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), (Size { 160, 120 }));
    EXPECT_EQ(image.pixelSize(), (Size { 160, 120 }));
    // The same pixels, not a copy or a rescale.
    EXPECT_EQ(image.bitmap().bits(), thumbnail.bits());
    EXPECT_EQ(image.bitmapForDrawing(16, 12).bits(), thumbnail.bits());
}

TEST(PainterContext, LayersAndShadowsKeepTheFullResolutionOfADenseDevice)
{
    // Two device pixels to a unit, as on a high-density screen.
    QImage device(100, 100, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(2);
    device.fill(Qt::transparent);
    {
        QPainter painter(&device);
        PainterContext context(painter, QRect(0, 0, 50, 50));
        context.setFillColor(kRed);
        context.setShadow({ 20, 0 }, 0, Color::black());
        context.beginTransparencyLayer();
        // Half a unit past a whole one: a layer at one pixel a unit would
        // smear that edge over two device pixels.
        context.fillRect({ 0, 0, 10.5, 10 });
        context.endTransparencyLayer();
    }
    auto alphaAt = [&](int x) { return qAlpha(device.pixel(x, 90)); };
    EXPECT_EQ(device.pixel(20, 90), qRgb(255, 0, 0));
    EXPECT_EQ(alphaAt(21), 0);
    // The shadow: 20 units (40 pixels) along, just as sharp.
    EXPECT_EQ(device.pixel(60, 90), qRgb(0, 0, 0));
    EXPECT_EQ(alphaAt(61), 0);
    EXPECT_EQ(alphaAt(39), 0);
}

TEST(GraphicsContext, NestedTransparencyLayersCompositeInnerIntoOuter)
{
    // A faded item holding a shadowed text layer opens one group inside
    // another: each level must keep drawing into its own surface.
    BitmapContext context(60, 20);
    context.setAlpha(0.5);
    context.beginTransparencyLayer();
    context.setFillColor(kBlue);
    context.fillRect({ 0, 0, 30, 20 });
    context.beginTransparencyLayer();
    context.beginTransparencyLayer();
    context.setFillColor(kRed);
    context.fillRect({ 30, 0, 30, 20 });
    context.endTransparencyLayer();
    context.endTransparencyLayer();
    context.endTransparencyLayer();
    // Pixels are premultiplied: a half-faded pure colour reads 128/128.
    EXPECT_NEAR(context.pixelAt(10, 10).alpha, 128, 1);
    EXPECT_NEAR(context.pixelAt(10, 10).blue, context.pixelAt(10, 10).alpha, 1);
    EXPECT_NEAR(context.pixelAt(45, 10).alpha, 128, 1);
    EXPECT_NEAR(context.pixelAt(45, 10).red, context.pixelAt(45, 10).alpha, 1);
}

// A bitmap landing one pixel on one device pixel is copied as it is, while
// one landing between pixels, or scaled, is still smoothed: the plain copy
// must not leak into draws that need the smoothing.
TEST(GraphicsContext, BitmapsLandingPixelForPixelKeepTheirPixelsAndOthersStaySmooth)
{
    // Columns alternately opaque black and half-transparent white, tall
    // enough to be split into bands by a raster engine that splits.
    const int width = 8, height = 120;
    Bitmap stripes(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            stripes.mutableRow(y)[x] = x % 2 ? 0x80808080u : 0xff000000u;

    struct Case {
        const char* what;
        double x;
        double scale;
        bool clipped;
        bool sharp;
    };
    for (Case c : { Case { "whole pixels", 10, 1, false, true }, Case { "whole pixels, clipped", 10, 1, true, true },
             Case { "half a pixel over", 10.5, 1, false, false }, Case { "scaled twice", 10, 2, false, false } }) {
        BitmapContext context(40, 130);
        if (c.clipped)
            context.clipToRect({ 0, 0, 40, 60 });
        // A plain copy first: a later draw must still get its smoothing.
        context.drawBitmap(stripes, { 30, 0, double(width), double(height) });
        context.drawBitmap(stripes, { c.x, 0, width * c.scale, double(height) });
        int seen = c.clipped ? 59 : 100;
        bool allSharp = true;
        for (int x = 10; x < 10 + int(width * c.scale) - 1; ++x) {
            PixelARGB p = context.pixelAt(x, seen);
            allSharp = allSharp && (p == PixelARGB { 255, 0, 0, 0 } || p == PixelARGB { 128, 128, 128, 128 });
        }
        EXPECT_EQ(allSharp, c.sharp) << c.what;
        if (c.sharp) {
            EXPECT_EQ(context.pixelAt(10, seen), (PixelARGB { 255, 0, 0, 0 })) << c.what;
            EXPECT_EQ(context.pixelAt(11, seen), (PixelARGB { 128, 128, 128, 128 })) << c.what;
        }
        if (c.clipped) {
            EXPECT_EQ(context.pixelAt(10, 61).alpha, 0) << c.what;
        }
        EXPECT_EQ(context.pixelAt(30, seen), (PixelARGB { 255, 0, 0, 0 })) << c.what;
    }
}

namespace {

// The same drawing by two roads, each on a 60 × 60 surface of `ratio`
// device pixels a unit over the same translucent ground: `paint` is told
// whether it paints the first road.
struct TwoRoads {
    static inline const QColor kGround { 200, 120, 40, 160 };
    QImage first { 60, 60, QImage::Format_ARGB32_Premultiplied };
    QImage second { 60, 60, QImage::Format_ARGB32_Premultiplied };

    TwoRoads(double ratio, const std::function<void(PainterContext&, bool first)>& paint)
    {
        for (QImage* device : { &first, &second }) {
            device->setDevicePixelRatio(ratio);
            device->fill(kGround);
            QPainter painter(device);
            PainterContext context(painter, QRect(0, 0, int(60 / ratio), int(60 / ratio)));
            paint(context, device == &first);
        }
    }
    int differing() const
    {
        int count = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                count += first.pixel(x, y) != second.pixel(x, y);
        return count;
    }
};

}

// A rectangle takes a cheaper road when it lands on whole device pixels,
// unturned; wherever it goes, it must leave the pixels a path of the same
// rectangle leaves.
TEST(GraphicsContext, RectanglesFillAsTheSamePathWouldOnEveryRoad)
{
    struct Case {
        const char* name;
        double ratio; // device pixels a unit
        AffineTransform ctm;
        Rect rect;
        Color color;
        double alpha;
        bool clipped;
        GraphicsContext::BlendMode mode;
    };
    const Color translucent = Color::rgb(0.2, 0.6, 0.9, 0.45);
    const auto normal = GraphicsContext::BlendMode::Normal;
    const Case cases[] = {
        // Whole pixels, straight: the cheap road.
        { "whole", 1, {}, { 3, 4, 20, 10 }, kRed, 1, false, normal },
        { "whole, translucent, faded", 1, {}, { 3, 4, 20, 10 }, translucent, 0.5, false, normal },
        { "whole, under a clip", 1, {}, { 3, 4, 30, 30 }, translucent, 1, true, normal },
        { "whole, multiplied", 1, {}, { 3, 4, 20, 10 }, translucent, 1, false, GraphicsContext::BlendMode::Multiply },
        { "negative size", 1, {}, { 23, 14, -20, -10 }, translucent, 1, false, normal },
        { "half units scaled twice", 1, AffineTransform::scale(2, 2), { 1.5, 2.5, 10, 5.5 }, translucent, 1, false, normal },
        { "whole units on a dense device", 2, {}, { 3, 4, 10, 10 }, translucent, 1, false, normal },
        { "half units on a dense device", 2, {}, { 3.5, 4.5, 10, 10 }, translucent, 1, false, normal },
        { "a unit and a half a unit", 1.5, {}, { 3, 4, 11, 10 }, translucent, 1, false, normal },
        // Edges between pixels or turned: smoothed as a path.
        { "between pixels", 1, {}, { 3.3, 4.7, 20.2, 10.5 }, translucent, 1, false, normal },
        { "moved half a pixel", 1, AffineTransform::translation(0.5, 0), { 3, 4, 20, 10 }, kRed, 1, false, normal },
        { "turned", 1, AffineTransform::translation(25, 5).concatenated(AffineTransform::rotation(0.4)), { 0, 0, 20, 12 },
            translucent, 1, true, normal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first road the rectangle's, the second the path's.
        TwoRoads roads(c.ratio, [&](PainterContext& context, bool rect) {
            context.concatCTM(c.ctm);
            if (c.clipped)
                context.clipToRect({ 8, 6, 14.5, 9 });
            context.setFillColor(c.color);
            context.setAlpha(c.alpha);
            context.setBlendMode(c.mode);
            if (rect)
                context.fillRect(c.rect);
            else
                context.fillPath(Path::rect(c.rect));
        });
        EXPECT_EQ(roads.differing(), 0);
        EXPECT_NE(roads.first.pixel(int(c.ratio * 12) + 1, 60 - int(c.ratio * 8) - 1), TwoRoads::kGround.rgba())
            << "the rectangle shows";
    }
}

// A picture laid in the base space goes straight to the device when it
// lands there pixel for pixel, and through the transforms otherwise; both
// roads must leave the pixels of the long road, and hand the context back
// as they found it.
TEST(GraphicsContext, BitmapsLaidInTheBaseSpaceLandAsThroughTheTransforms)
{
    Bitmap picture(12, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            picture.mutableRow(y)[x] = (x + y) % 3 ? 0x80402010u : 0xff0080ffu;

    struct Case {
        const char* name;
        double ratio;
        AffineTransform ctm;
        Rect box; // in the base space
        double alpha;
        bool clipped;
        bool inLayer;
        bool shadowed;
        GraphicsContext::BlendMode mode;
    };
    const auto normal = GraphicsContext::BlendMode::Normal;
    const Case cases[] = {
        { "whole pixels", 1, {}, { 5, 7, 12, 9 }, 1, false, false, false, normal },
        { "under a scale and a move", 1, AffineTransform::translation(3, 2).concatenated(AffineTransform::scale(2, 2)),
            { 5, 7, 12, 9 }, 1, false, false, false, normal },
        { "faded, clipped, multiplied", 1, {}, { 5, 7, 12, 9 }, 0.6, true, false, false,
            GraphicsContext::BlendMode::Multiply },
        { "inside a layer", 1, {}, { 5, 7, 12, 9 }, 1, true, true, false, normal },
        { "between pixels", 1, {}, { 5.5, 7.25, 12, 9 }, 1, false, false, false, normal },
        { "stretched", 1, {}, { 5, 7, 24, 9 }, 1, false, false, false, normal },
        { "on a dense device", 2, {}, { 5, 7, 12, 9 }, 1, false, false, false, normal },
        { "casting a shadow", 1, {}, { 5, 7, 12, 9 }, 1, false, false, true, normal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first road straight, the second through the transforms.
        TwoRoads roads(c.ratio, [&](PainterContext& context, bool straight) {
            if (c.clipped)
                context.clipToRect({ 8, 6, 14.5, 9 });
            if (c.inLayer)
                context.beginTransparencyLayer();
            context.concatCTM(c.ctm);
            context.setAlpha(c.alpha);
            context.setBlendMode(c.mode);
            if (c.shadowed)
                context.setShadow({ 3, -3 }, 0, Color::rgb(0, 0, 0, 0.5));
            if (straight) {
                context.drawBitmapInBase(picture, c.box);
            } else {
                context.saveGState();
                context.concatCTM(context.ctm().inverted());
                context.drawBitmap(picture, c.box);
                context.restoreGState();
            }
            // What follows is drawn in the space the context had.
            context.setBlendMode(normal);
            context.setShadow({}, 0, Color::rgb(0, 0, 0, 0));
            context.setFillColor(kBlue);
            context.fillRect({ 1, 1, 2.5, 2 });
            if (c.inLayer)
                context.endTransparencyLayer();
        });
        EXPECT_EQ(roads.differing(), 0);
        QPoint inside = QPointF(c.ratio * 9, 60 - c.ratio * 9).toPoint();
        EXPECT_NE(roads.first.pixel(inside), TwoRoads::kGround.rgba()) << "the picture shows";
    }
}
