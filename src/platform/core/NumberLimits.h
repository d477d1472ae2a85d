#pragma once

#include <algorithm>
#include <limits>

namespace montrelle {

// A number read from a file held within [low, high]; NaN goes to low, since
// a file's number is never trusted to be one.
inline double heldWithin(double v, double low, double high)
{
    return v >= low ? std::min(v, high) : low;
}

// A double as a float, held to float's range: casting a larger one is
// undefined, and a file may hold 1e300 where a float is kept.
inline float narrowedToFloat(double v)
{
    constexpr double most = std::numeric_limits<float>::max();
    return static_cast<float>(v != v ? 0.0 : std::clamp(v, -most, most));
}

}
