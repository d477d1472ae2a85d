#pragma once

#include "platform/graphics/Geometry.h"

namespace montrelle {

// What the divider editing of a "Classic" or "Focus" page keeps between
// mouse events: the hovered divider strip, the direction and travel of the
// current drag and how far it may go. Everything starts at zero, NO or an
// empty rectangle.
struct DividerDrag {
    // The pointer is over a divider; the page canvas then keeps drags and
    // releases for itself.
    bool isClassicBord = false;
    // The hovered divider is vertical (width not greater than height) or
    // horizontal.
    bool isVBord = false;
    bool isHBord = false;
    // The hovered strip and its index in cgpath.
    Rect cbrect;
    int nrIndex = 0;
    // A drag has changed the cells.
    bool isClassicBordhasChange = false;
    // A press landed on a divider: its drags and its release belong to the
    // divider until the release, also once the divider has stopped at a
    // travel limit, so that no item moves under the same gesture.
    bool isDragging = false;
    // Direction of the current drag; cleared on release.
    bool isHLeft = false;
    bool isHRight = false;
    Point dragTrackingLocation;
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
