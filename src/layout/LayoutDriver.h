#pragma once

#include <functional>
#include <optional>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class LayoutCanvas;
class View;
class LayoutPhotoView;

// The layout pass of the page canvas and its two companions. The canvas
// forwards its layoutSubviews, chagePlace, getScatterRects and
// clearGridRects here; the pass keeps no state of its own.
class LayoutDriver {
public:
    static void layoutSubviews(LayoutCanvas& canvas);
    // Re-applies the gap and margins to the cells of a "Classic" or "Focus"
    // page without dividing it again.
    static void chagePlace(LayoutCanvas& canvas);
    // Records every item view's frame, text items included, as the frame
    // list of the "Free Style" layout.
    static void getScatterRects(LayoutCanvas& canvas);
    static void clearGridRects(LayoutCanvas& canvas);

    // Moves a view whose frame, turned by its rotation, reaches past the
    // page back onto it, as little as it takes; one larger than the page is
    // centred on it.
    static void moveOntoPage(View& view, const Rect& page);
    // The padded rectangle from the canvas's bounds and its packed margins.
    static Rect paddedRect(const Rect& bounds, const Rect& padrect);
    // The item size on the free layouts: a share of the page's area in the
    // photo's proportions. Nothing (false) for a page without slots or a
    // photo without size.
    static bool freeLayoutSize(Size page, int nTotalView, Size photo, Size& size);
    // The "Grid" cell inside R for the given gap, rows and columns.
    static Size gridCellSize(const Rect& r, int nPlace, int nRow, int nCol);
    // The item frame of a cell: shifted by the gap, and shrunk so that it
    // keeps the gap to its neighbours and to R's right and upper edges.
    static Rect cellFrame(Rect cell, const Rect& r, int nPlace);

    // Fits a photo to its item of the given size, keeping the turn the user
    // gave it inside the item: `cover` sizes the photo standing upright on a
    // box (the item's sides as the turn shows them), or leaves it as it is
    // with nothing; the photo is centred on the item and turned about its
    // centre.
    static void fitTurnedPhoto(View& photo, Size item, const std::function<std::optional<Size>(Size)>& cover);

    // The photo size of a photo view: its image's, or its own frame's.
    static Size photoSize(LayoutPhotoView& photo);
};

}
