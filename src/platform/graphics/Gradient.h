#pragma once

#include <vector>

#include "platform/graphics/Color.h"

namespace montrelle {

// Colours at locations in [0, 1] along a gradient; between two stops the
// colour blends, before the first and after the last it holds.
struct Gradient {
    struct Stop {
        double location = 0;
        Color color;
    };
    std::vector<Stop> stops;

    static Gradient between(Color start, Color end, double startLocation = 0, double endLocation = 1)
    {
        return { { { startLocation, start }, { endLocation, end } } };
    }
};

}
