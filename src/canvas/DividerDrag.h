#pragma once

#include "platform/graphics/Geometry.h"

namespace montrelle {

// What a divider drag of a "Classic" or "Focus" page measured at its press
// and has done since: the dragged divider, how far each side may go and
// how far the pointer has gone. Which divider is hovered, and whether a
// drag is under way at all, is the canvas container's gesture; this is the
// page's side of it. Everything starts at zero, NO or an empty rectangle.
struct DividerDrag {
    // The dragged strip and its index in cgpath.
    Rect cbrect;
    int nrIndex = 0;
    // A drag has changed the cells.
    bool isClassicBordhasChange = false;
    // The 2-point edge strips above, below, left and right of the dragged
    // divider's region.
    Rect ur;
    Rect dr;
    Rect lr;
    Rect rr;
    // The smallest item extent on each side, less 10: how far that side may
    // shrink. A side without items keeps -11.
    float xDragLeftMax = 0;
    float xDragRightMax = 0;
    float yDragUpMax = 0;
    float yDragDownMax = 0;
    // The summed item extents of one row (or column) of items across each
    // side; zero for a side without items.
    float nDragLeftW = 0;
    float nDragRightW = 0;
    float nDragUpH = 0;
    float nDragDownH = 0;
    // The pointer's travel since the press along the drag axis, uncut by
    // the travel limits.
    float wDragValue = 0;
    float hDragValue = 0;
};

}
