#pragma once

#include <set>
#include <string>
#include <vector>

#include "canvas/PageAppearance.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class CreatingCardProperty;

// One page as the user made it, bar its items (which are views on the
// screen): the layout and the cells it divided the page into, the photos
// a fill draws from, the appearance and the size in pixels. The canvas
// holds the one a window shows; an undo step keeps copies of it and puts
// one back whole, so nothing here is ever copied field by field.
struct Page {
    // The layout this page is laid out by (see LayoutValue.h).
    int layout = 0;
    int nRow = 4;
    int nCol = 5;
    int nTotalView = 0;
    int changeType = 1;
    // The files a fill places, and the indices a random fill has left.
    std::vector<std::string> images;
    std::set<int> randomfillset;
    // The cells of each layout, as rect strings: the division's own lists
    // and each item's cell.
    std::vector<std::string> rectArray;
    std::vector<std::string> cgpath;
    std::vector<std::string> cgbigrect;
    std::vector<std::string> divRects;
    std::vector<std::string> gridRects;
    std::vector<std::string> circularRects;
    std::vector<std::string> heartRects;
    std::vector<std::string> irrigularRects;
    std::vector<std::string> scatterRects;
    // Gap, margins, orientation, background and photo decoration.
    PageAppearance appearance;
    // What an export renders and a saved project records; 0 × 0 for a page
    // of no size chosen.
    Size pixelSize;

    bool operator==(const Page&) const = default;

    // A saved page record, over a new page: its layout, rows, columns and
    // slots held to what the template chooser offers, its size to whole
    // pixels within pagelimits::kMaxSide, its appearance as PageAppearance reads it,
    // within its limits. The division is never saved: it is read back from
    // the items once they stand.
    static Page fromRecord(const CreatingCardProperty& record);
    // The record of this page with `itemCount` slots. The window's frame
    // is the window's, not the page's: the caller puts it in.
    void toRecord(CreatingCardProperty& record, int itemCount) const;
};

}
