/*
 * Checks that ProgressBarIndicator shows a value measured against a floating-point maximum as a
 * whole step on a QProgressBar whose range stays 0 to ProgressBarIndicator::Steps. Out-of-range,
 * NaN and zero-maximum input stays in that range, and the indicator keeps taking values after its
 * bar is destroyed.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "platform/qt/ProgressBarIndicator.h"

namespace montrelle {
namespace {

struct BarCase {
    double maxValue;
    double value;
    int shown;
};

class ProgressBarIndicatorTest : public ::testing::TestWithParam<BarCase> {
};

TEST_P(ProgressBarIndicatorTest, ShowsTheFractionOfTheMaximum)
{
    QProgressBar bar;
    ProgressBarIndicator indicator(&bar);
    indicator.setMaxValue(GetParam().maxValue);
    indicator.setDoubleValue(GetParam().value);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), ProgressBarIndicator::Steps);
    // The cases read the fraction in thousandths: 50 of a maximum of 100 is 0.5, shown as 500.
    EXPECT_EQ(bar.value(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Values, ProgressBarIndicatorTest,
    ::testing::Values(BarCase { 1.0, 0.0, 0 }, BarCase { 1.0, 0.25, 250 }, BarCase { 1.0, 1.0, 1000 },
        BarCase { 100.0, 50.0, 500 },
        // No fraction to show: the bar stays within its range.
        BarCase { 0.0, 0.0, 0 }, BarCase { 1.0, 2.0, 1000 }, BarCase { 1.0, -1.0, 0 },
        BarCase { 1.0, std::numeric_limits<double>::quiet_NaN(), 0 }));

TEST(ProgressBarIndicator, ValuesAfterTheBarIsGoneAreDropped)
{
    auto bar = std::make_unique<QProgressBar>();
    ProgressBarIndicator indicator(bar.get());
    indicator.setMaxValue(1.0);
    // The bar is destroyed while the indicator still holds its address; the next value must still
    // be stored and read back.
    bar.reset();
    indicator.setDoubleValue(0.5);
    EXPECT_EQ(indicator.doubleValue(), 0.5);
}

}
}
