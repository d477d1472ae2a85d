#include <optional>

#include <gtest/gtest.h>

#include "layout/PhotoFit.h"

using namespace montrelle;

namespace {

TEST(LayoutPass, PhotoFitCoversTheItemCentred)
{
    struct Case {
        double w, h;
        Size photo;
        Rect expected;
    };
    const Case cases[] = {
        { 218, 164, { 1600, 1200 }, { 0, 0, 218, 164 } },
        // The covering side is the item's own, fraction included; the
        // other is whole points: trunc(4 / 3 * 141.5) = 188.
        { 151.8000030517578, 141.5, { 1600, 1200 }, { (151.8000030517578 - 188) / 2, 0, 188, 141.5 } },
        { 100, 200, { 100, 100 }, { -50, 0, 200, 200 } },
        // Degenerate photos and items give a defined frame, never NaN.
        { 100, 50, { 0, 0 }, { 0, 0, 100, 50 } },
        { 100, 0, { 300, 200 }, { 0, -33, 100, 66 } },
        { 0, 0, { 0, 0 }, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(photofit::photoFit(c.w, c.h, c.photo), c.expected) << c.w << "x" << c.h;
}

TEST(FitPhotoToCellTest, CoversTheCellCentredWithItsProportions)
{
    struct Case {
        Size photo;
        Size cell;
        Rect expected;
    };
    const Case cases[] = {
        // Square into 2:1: as wide as the cell, the overhang split.
        { { 100, 100 }, { 200, 100 }, { 0, -50, 200, 200 } },
        // The ratio 0.8 held in single precision shows in the result.
        { { 80, 80 }, { 100, 50 }, { 0, (50 - 80 / double(0.8f)) / 2, 100, 80 / double(0.8f) } },
        { { 300, 100 }, { 100, 100 }, { -100, 0, 300, 100 } },
        { { 50, 25 }, { 100, 50 }, { 0, 0, 100, 50 } },
        // Nothing to scale by: the photo fills the cell instead of NaN.
        { { 0, 0 }, { 100, 50 }, { 0, 0, 100, 50 } },
        { { 80, 80 }, { 0, 50 }, { 0, 0, 0, 50 } },
    };
    for (const Case& c : cases) {
        Rect r = photofit::fitPhotoToCell(c.photo, c.cell);
        EXPECT_DOUBLE_EQ(r.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(r.y(), c.expected.y());
        EXPECT_DOUBLE_EQ(r.width(), c.expected.width());
        EXPECT_DOUBLE_EQ(r.height(), c.expected.height());
    }
}

// The four roads that fit a photo to its cell, each on the same photo and
// cell, where their roundings part: the covering side the cell's own and the
// other whole pixels (photoFit), growing from a whole-pixel start and never
// shrinking (growToCover, the photo size being its start), single precision
// (coverInSinglePrecision), and float ratios with double sides
// (fitPhotoToCell). Each is pinned to the bit, and none leaves a side of the
// cell uncovered: a photo a fraction of a point short let the page show
// between photos.
TEST(PhotoFit, EachRoadKeepsItsOwnRounding)
{
    struct Case {
        Size photo;
        Size cell;
        Rect wholePixels;
        Size grown;
        std::optional<Rect> singlePrecision;
        Rect swapped;
    };
    const Case cases[] = {
        // 3:2 into a narrower 100.5 x 70.25 cell: the height covers.
        // Whole pixels: 70.25, then trunc(1.5 * 70.25) = 105; offset
        // (100.5 - 105) / 2. Single: 1.5f * 70.25f = 105.375 exactly.
        // Swap: the ratios 300 / 100.5 and 200 / 70.25 held as floats, the
        // width 300 / float(200 / 70.25) a hair over 105.375. Growing: a
        // start larger than the cell is kept.
        { { 300, 200 }, { 100.5, 70.25 },
            { -2.25, 0, 105, 70.25 },
            { 300, 200 },
            Rect { -2.4375, 0, 105.375, 70.25 },
            { -2.437500015702099, 0, 105.3750000314042, 70.25 } },
        // The same proportions from a start smaller than the cell: it grows
        // to cover it, trunc(70.25 * 30 / 20) = 105 by 70.25; the swap's
        // float ratios land elsewhere than for 300 x 200.
        { { 30, 20 }, { 100.5, 70.25 },
            { -2.25, 0, 105, 70.25 },
            { 105, 70.25 },
            Rect { -2.4375, 0, 105.375, 70.25 },
            { -2.4375011187745486, 0, 105.3750022375491, 70.25 } },
        // 4:3 into a cell whose width is a float widened to double.
        // Whole: height 141.5, width trunc(4 / 3 * 141.5) = 188. Single: the
        // ratio 1.3333334f times 141.5f = 188.66667f.
        { { 1600, 1200 }, { 151.8000030517578, 141.5 },
            { -18.099998474121094, 0, 188, 141.5 },
            { 1600, 1200 },
            Rect { -18.433334350585938, 0, 188.6666717529297, 141.5 },
            { -18.433335143592743, 0, 188.6666733389433, 141.5 } },
        // 4:3 into a wide cell: the width covers. Whole: 333.3 by
        // trunc(0.75 * 333.3) = 249. Single: 333.3 as a float is
        // 333.29998779296875, so the photo starts a few millionths in; the
        // swap keeps the cell's 333.3 exactly.
        { { 640, 480 }, { 333.3, 100.1 },
            { 0, (100.1 - 249) / 2, 333.3, 249 },
            { 640, 480 },
            Rect { 6.103515630684342e-06, -74.93749542236328, 333.29998779296875, 249.97499084472656 },
            { 0, -74.93750103832085, 333.3, 249.9750020766417 } },
        // A portrait start smaller than a square cell: only the width is
        // short, so it grows to 120.7 by trunc(120.7 * 160 / 90) = 214, as
        // whole pixels give trunc(16 / 9 * 120.7) = 214.
        { { 90, 160 }, { 120.7, 120.7 },
            { 0, (120.7 - 214) / 2, 120.7, 214 },
            { 120.7, 214 },
            Rect { 1.5258789076710855e-06, -46.93888702392578, 120.69999694824219, 214.57777404785156 },
            { 0, -46.93889202239787, 120.7, 214.57778404479575 } },
        // A cell narrower than a pixel: whole pixels round the width up
        // from nothing to trunc(3 / 7 * 10) = 4, the others keep 4.2857....
        { { 3, 7 }, { 0.1, 10 },
            { -1.95, 0, 4, 10 },
            { 4, 10 },
            Rect { -2.092857074737549, 0, 4.285714149475098, 10 },
            { -2.0928571793497834, 0, 4.2857143586995665, 10 } },
        // No picture: the layout pass takes the item's proportions, the
        // divider road leaves the photo alone and a swap fills the cell;
        // growing from nothing (a fill takes the whole-pixel road then)
        // still gives the cell, not a NaN.
        { { 0, 0 }, { 100.5, 70.25 },
            { 0, 0, 100.5, 70.25 },
            { 100.5, 70.25 },
            std::nullopt,
            { 0, 0, 100.5, 70.25 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width << "x" << c.photo.height << " in " << c.cell.width << "x" << c.cell.height);
        EXPECT_EQ(photofit::photoFit(c.cell.width, c.cell.height, c.photo), c.wholePixels);
        EXPECT_EQ(photofit::growToCover(c.photo, c.cell), c.grown);
        EXPECT_EQ(photofit::coverInSinglePrecision(c.photo, c.cell), c.singlePrecision);
        EXPECT_EQ(photofit::fitPhotoToCell(c.photo, c.cell), c.swapped);
    }
}

// Over cells with every kind of fraction and photos of every shape, the
// whole-pixel roads never leave the cell's edge uncovered: the page would
// show as a hairline between photos in the export.
TEST(PhotoFit, WholePixelRoadsCoverEveryEdgeOfTheCell)
{
    const Size photos[] = { { 4000, 3000 }, { 3000, 4000 }, { 1000, 1000 }, { 1920, 1080 }, { 7, 3 } };
    const double fractions[] = { 0, 0.1, 0.3, 0.5, 0.7, 0.99 };
    for (Size photo : photos)
        for (double fx : fractions)
            for (double fy : fractions)
                for (int side = 17; side < 400; side += 57) {
                    Size cell { side + fx, side * 0.75 + fy };
                    SCOPED_TRACE(testing::Message() << photo.width << "x" << photo.height << " in " << cell.width << "x" << cell.height);
                    Rect fit = photofit::photoFit(cell.width, cell.height, photo);
                    EXPECT_LE(fit.x(), 0);
                    EXPECT_LE(fit.y(), 0);
                    EXPECT_GE(fit.maxX(), cell.width);
                    EXPECT_GE(fit.maxY(), cell.height);
                    Size start { double(int(photo.width / 40)), double(int(photo.height / 40)) };
                    Size grown = photofit::growToCover(start, cell);
                    EXPECT_GE(grown.width, cell.width);
                    EXPECT_GE(grown.height, cell.height);
                }
}

}
