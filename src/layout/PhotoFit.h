#pragma once

#include <optional>

#include "platform/graphics/Geometry.h"

// "Fit the photo to its cell": a photo scaled, its proportions kept, until
// it covers its item, and centred on it. Each road of the page that does it
// rounds its own way, and what it computes is what the page then holds
// (saved frames, undo steps, the photos a swap exchanges), so the rules
// stay apart here rather than folded into one: folding them would move
// photos by a pixel or a fraction of one on pages saved before.
namespace montrelle::photofit {

// The layout pass, and a picture dropped into a cell or read for it: whole
// pixels, like the item sizes the free layouts compute. The side that
// reaches the item's edge is the item's side truncated, the other the
// photo's proportion of it, truncated too; the offset halves what is left,
// so only it keeps the item's fraction. A photo without a size takes the
// item's proportions, and an item without area gives a defined frame, never
// a NaN.
Rect photoFit(double w, double h, Size photo);

// A fill on the cell layouts: the photo starts at the whole-pixel size its
// share of the page gives it and grows, proportions kept, until it covers
// the cell. Unlike the others it never shrinks: a start that already covers
// the cell is kept. The grown side is the cell's side truncated, the other
// is worked out from the start's integer sides and truncated.
Size growToCover(Size start, Size cell);

// A divider drag's release, a cell cut for a new slot or closed, the items
// of two cells exchanged: in single precision, as the divider arithmetic
// carries its cells, so the photo's sides are floats where the layout
// pass's are whole pixels. The covering side is the box's side as a float,
// the other the float proportion times it. Nothing for a picture or a box
// without area: the photo keeps the frame it has.
std::optional<Rect> coverInSinglePrecision(Size picture, Size box);

// Two photos swapped between cells: the photo's own frame (fractional or
// not) scaled by the smaller of its two ratios to the cell, each ratio
// held in single precision and the sides divided in double, so the cell's
// sides are kept exactly and only the covering side carries the rounding.
// A photo or cell without area just fills the cell.
Rect fitPhotoToCell(Size photo, Size cell);

}
