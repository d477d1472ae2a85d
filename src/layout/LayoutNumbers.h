#pragma once

#include <cmath>
#include <limits>

namespace montrelle::LayoutNumbers {

// Truncation toward zero as the layouts do it, but defined for every input:
// NaN gives 0 and values beyond int are held at its limits, so a degenerate
// page never feeds an undefined conversion.
inline int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The radian-to-degree factor the layouts use, written as they write it.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;

}
