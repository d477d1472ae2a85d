/*
 * Checks that PageAppearance travels through a CreatingCardProperty page record and back with
 * toRecord and fromRecord. It also checks that writing leaves the record's layout fields alone.
 * Colours and the picture path a record leaves unset fall back to the base given to fromRecord.
 * The gradient angle comes back in single precision.
 */
#include <tuple>

#include <gtest/gtest.h>

#include "canvas/CreatingCardProperty.h"
#include "canvas/PageAppearance.h"

namespace montrelle::test {
namespace {

// Every field is set away from its default, so any field lost on the way, or taken from the base,
// shows up in a comparison.
PageAppearance unusual()
{
    PageAppearance a;
    a.nPlace = 13;
    a.padrect = { { 1, 2 }, { 3, 4 } };
    a.isHorizontal = false;
    a.backgroundColor = Color::rgb(0.1, 0.2, 0.3, 0.4);
    a.isTransparence = true;
    a.isGradient = true;
    a.gradientColorb = Color::gray(0.25, 1);
    a.gradientColore = Color::rgb(1, 0.5, 0, 1);
    a.fangle = 45.5;
    a.isLinear = false;
    a.isBackGroundImage = true;
    a.strBackgroundImage = "/pictures/paper.png";
    a.isShadow = false;
    a.isBorder = false;
    a.xoffset = -3.5f;
    a.yoffset = 7.25f;
    a.blur = 2.5f;
    a.nOpacity = 0.125f;
    a.nbordwidth = 9;
    a.shadowcolor = Color::rgb(0, 0, 1, 1);
    return a;
}

TEST(PageAppearance, EveryFieldTravelsThroughThePageRecordAndBack)
{
    CreatingCardProperty record;
    unusual().toRecord(record);
    // Nothing of the base may show through: every field comes from the record.
    EXPECT_EQ(PageAppearance::fromRecord(record, PageAppearance {}), unusual());
    EXPECT_EQ(record.offsetval(), (Size { -3.5, 7.25 })) << "the shadow offset is one size in the record";
}

TEST(PageAppearance, RecordFieldsTheAppearanceDoesNotOwnAreLeftAlone)
{
    CreatingCardProperty record;
    record.setNtype(3);
    record.setNrow(2);
    record.setNcol(7);
    record.setNtotal(11);
    record.setPagesize({ 640, 480 });
    unusual().toRecord(record);
    EXPECT_EQ(record.ntype(), 3);
    EXPECT_EQ(std::make_tuple(record.nrow(), record.ncol(), record.ntotal()), std::make_tuple(2, 7, 11));
    EXPECT_EQ(record.pagesize(), (Size { 640, 480 }));
}

TEST(PageAppearance, RecordWithoutColoursOrPictureKeepsTheBasesOwn)
{
    // A record written elsewhere may leave its colours and picture nil.
    CreatingCardProperty record;
    record.setNplace(4);
    // Only the place count is set, so the record's colours and picture stay unset and fromRecord
    // must take them from unusual().
    PageAppearance restored = PageAppearance::fromRecord(record, unusual());
    EXPECT_EQ(restored.backgroundColor, unusual().backgroundColor);
    EXPECT_EQ(restored.gradientColorb, unusual().gradientColorb);
    EXPECT_EQ(restored.gradientColore, unusual().gradientColore);
    EXPECT_EQ(restored.shadowcolor, unusual().shadowcolor);
    EXPECT_EQ(restored.strBackgroundImage, unusual().strBackgroundImage);
    // Plain values always come from the record.
    EXPECT_EQ(restored.nPlace, 4);
    // The base holds true and 9 for these fields, but the record's unset values, false and 0,
    // still win.
    EXPECT_FALSE(restored.isTransparence);
    EXPECT_EQ(restored.nbordwidth, 0);
}

TEST(PageAppearance, GradientAngleIsKeptInSinglePrecision)
{
    PageAppearance a;
    a.fangle = 0.1;
    CreatingCardProperty record;
    a.toRecord(record);
    // The angle is stored as a float, so 0.1 comes back as double(0.1f), slightly above 0.1, not
    // as 0.1 itself.
    EXPECT_EQ(PageAppearance::fromRecord(record, {}).fangle, double(0.1f));
}

}
}
