#pragma once

#include <optional>

#include "platform/graphics/Geometry.h"

namespace montrelle {

// The arithmetic of editing items by mouse, free of views so that its
// rules can be checked one by one.

// Degrees from north (the positive y axis) turning east, in [0, 360), of the
// direction from `origin` to `target`; with `flipped` y grows downwards.
// Nothing when the two points coincide: there is no direction, and the
// division by a zero length would give a NaN that ends up in a saved frame.
std::optional<float> AngleFromNorth(Point origin, Point target, bool flipped);

double radians(double degrees);

// A length truncated to whole points, as the overlays count their size; 0
// for a length that is no number or too large for an int, whose conversion
// would be undefined.
int wholePoints(double length);

// Which overlay handle a point lies on. Types name the handle by the side
// of the screen it shows on, after the overlay's turn: 0 bottom-left,
// 1 top-right, 2 bottom-right, 3 top-left, 4 left, 5 right, 6 bottom, 7 top.
struct HandleHit {
    bool onHandle = false;
    int type = -1; // -1: none
    bool onKnob = false;
};

// The hit test of an overlay of w × h points (whole points) turned by
// `rotation` degrees, for a point in its own coordinates: eight discs of
// radius 6 centred 6 points in from the edges and corners, and the knob
// disc 20 points right of the centre.
HandleHit overlayHandleAt(Point p, int w, int h, double rotation);

// The screen direction of the handle at position `position` (0 to 7, as the
// types above on an upright overlay) of an overlay turned by `rotation`.
int handleTypeForRotation(int position, double rotation);

// An angle folded into [0, 360), as a 32-bit float like the overlays keep
// it; nothing for a NaN or infinite angle.
std::optional<float> foldedDegrees(double degrees);

// Where a resized item's origin goes so that it grows about its centre:
// half of each change, signed by the quadrant of the turn (any angle is
// folded first, so a turn of 360 or more still resizes about the centre).
Point resizedItemOrigin(Point origin, double dW, double dH, double rotation);
// The same for a photo inside its cell, which knows only two cases: a turn
// of about half a circle grows the other way.
Point resizedPhotoOrigin(Point origin, double dW, double dH, double rotation);

// The new size of an item dragged by a handle of `type` by (dx, dy), the
// other side following `aspect` unless it is empty or `keepAspect` is off.
// Corners act on the axis of the larger motion, the vertical one on a tie.
// Nothing when the type names no handle.
std::optional<Size> resizedItemSize(Size size, int type, double dx, double dy, Size aspect, bool keepAspect);

// The same for a photo inside its cell: on the cell layouts every handle
// drives the width from the horizontal motion; on the free layouts the
// bottom and top edges drive the height.
std::optional<Size> resizedPhotoSize(Size size, int type, double dx, double dy, Size aspect, bool cellLayout);

}
