#pragma once

#include "platform/graphics/Geometry.h"

namespace montrelle::bench {

// Where item `index` of `count` stands when a collage's items are laid on
// a grid over the canvas, about as many columns as a 4:3 page fits, each
// inset a tenth from its cell: small enough for all to fit.
inline Rect gridItemFrame(int index, int count, Size canvas)
{
    int columns = 1;
    while (columns * columns * 3 < count * 4)
        ++columns;
    int rows = (count + columns - 1) / columns;
    double w = canvas.width / columns, h = canvas.height / rows;
    return Rect { (index % columns) * w, (index / columns) * h, w, h }.inset(w * 0.1, h * 0.1);
}

}
