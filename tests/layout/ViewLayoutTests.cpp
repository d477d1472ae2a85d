/*
 * Checks which layout strategy each integer layout value selects and the spacing every selected
 * strategy starts with. Also checks how paddedRect shrinks a rectangle by the four margins, and
 * that the base and irregular strategies leave item views as they were. Every case builds its own
 * layout, so nothing carries over from one case to the next.
 */
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "support/LayoutFakes.h"
#include "layout/CircularViewLayout.h"
#include "layout/HeartViewLayout.h"
#include "layout/IrregularViewLayout.h"
#include "layout/ScatterViewLayout.h"
#include "layout/WrappedViewLayout.h"

using namespace montrelle;
using namespace montrelle::test;

// Values 0 to 5 map to strategy classes, with 3 and 5 both giving IrregularViewLayout. Values 6, 7
// and -1 are expected to give null rather than throw, so both ends of the range are covered.
TEST(ViewLayout, LayoutValuesSelectTheirStrategiesWithDefaultGapAndMargins)
{
    struct Case {
        int value;
        const std::type_info* type;
    };
    const Case cases[] = {
        { 0, &typeid(CircularViewLayout) },
        { 1, &typeid(WrappedViewLayout) },
        { 2, &typeid(HeartViewLayout) },
        { 3, &typeid(IrregularViewLayout) },
        { 4, &typeid(ScatterViewLayout) },
        { 5, &typeid(IrregularViewLayout) },
        { 6, nullptr },
        { 7, nullptr },
        { -1, nullptr },
    };
    for (const Case& c : cases) {
        auto layout = ViewLayout::viewLayoutForValue(c.value);
        if (!c.type) {
            EXPECT_EQ(layout, nullptr) << c.value;
            continue;
        }
        // ASSERT ends this test at the first missing strategy, before the null pointer would be
        // dereferenced below.
        ASSERT_NE(layout, nullptr) << c.value;
        // Taking typeid of the pointee compares the concrete strategy class, not the static type
        // of the pointer.
        EXPECT_EQ(typeid(*layout), *c.type) << c.value;
        // Each selected strategy, whatever its class, must come with nPlace 3 and 5 on all four
        // pads.
        EXPECT_EQ(layout->nPlace(), 3);
        EXPECT_EQ(layout->padtop(), 5);
        EXPECT_EQ(layout->padright(), 5);
        EXPECT_EQ(layout->padleft(), 5);
        EXPECT_EQ(layout->padbottom(), 5);
    }
}

TEST(ViewLayout, PaddedRectangleInsetsEachEdgeByTheMarginNamedForIt)
{
    struct Case {
        int top, right, left, bottom;
        Rect expected;
    };
    // The first case insets 5 on every side, so w = 400 - 10 and h = 300 - 10. The last case
    // traces like the commented one: x = 0, y = 250, w = 400 - 0 - 200 = 200, h = 300 - 0 - 250 =
    // 50.
    const Case cases[] = {
        { 5, 5, 5, 5, { 5, 5, 390, 290 } },
        // Left moves the left edge, bottom the lower one (y up): x = 20,
        // y = 10, w = 400 - 20 - 30, h = 300 - 10 - 40.
        { 40, 30, 20, 10, { 20, 10, 350, 250 } },
        { 0, 0, 0, 0, { 0, 0, 400, 300 } },
        { 0, 200, 0, 250, { 0, 250, 200, 50 } },
    };
    for (const Case& c : cases) {
        // A fresh layout per case, so a margin set in one case cannot leak into the next case's
        // expected rectangle.
        ViewLayout layout;
        layout.setPadtop(c.top);
        layout.setPadright(c.right);
        layout.setPadleft(c.left);
        layout.setPadbottom(c.bottom);
        EXPECT_EQ(layout.paddedRect({ 0, 0, 400, 300 }), c.expected);
    }
}

TEST(ViewLayout, BaseAndIrregularStrategiesLeaveEveryViewAlone)
{
    // The two fakes use different constructor arguments, the second without the third one, and
    // untouched() on each is the only thing checked afterwards.
    std::vector<FakeItemView> items { FakeItemView({ 1, 2, 30, 40 }, false, 10), FakeItemView({ 5, 6, 7, 8 }, true) };
    auto canvas = std::make_shared<View>(Rect { 0, 0, 400, 300 });
    ViewLayout base;
    IrregularViewLayout irregular;
    base.layoutSubviews(viewsOf(items), *canvas);
    irregular.layoutSubviews(viewsOf(items), *canvas);
    // An empty view list is passed as well, so the irregular strategy must accept having nothing
    // to place.
    irregular.layoutSubviews({}, *canvas);
    for (const auto& item : items)
        EXPECT_TRUE(item.untouched());
}
