#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace montrelle {

// Finds again the guillotine division of a "Classic" or "Focus" page from
// its cells alone, as a saved page keeps them (the item frames): the file
// holds no divider strips or regions, yet the dividers of a reopened page
// must drag as they did before it was saved.
//
// A division is a tree of full-length straight cuts: the page is cut in
// two, each part again, and so on down to the cells. Given the cells, a
// region that holds more than one of them is split at a straight line that
// crosses it from edge to edge without entering any cell; the two parts
// are split the same way until each holds one cell that fills it. Where a
// region offers several such lines (three columns side by side), the one
// nearest its middle is taken, as the page's own cuts fall between 3/8 and
// 5/8 of the region they split.
class DivisionRecovery {
public:
    // The three lists of RectDivision, as rect strings.
    struct Division {
        std::vector<std::string> rectArray;
        std::vector<std::string> cgpath;
        std::vector<std::string> cgbigrect;
    };

    // The cells that `frames` were placed in by LayoutDriver::cellFrame
    // with the gap `nPlace` inside the page area `page`, in the same order;
    // none when a frame cannot have come from a cell.
    static std::optional<std::vector<Rect>> cellsFromFrames(const std::vector<Rect>& frames, const Rect& page, int nPlace);

    // The division of `page` whose cells are `cells`, which become
    // rectArray in the order given. The cuts are listed parents first,
    // largest region first; with `focusCentre` (a "Focus" page of five
    // cells or more, whose first cell is the centre) the four cuts around
    // the first cell come before all others, as the "Focus" division makes
    // them. None when the cells do not tile the page by full-length cuts.
    static std::optional<Division> fromCells(const std::vector<Rect>& cells, const Rect& page, bool focusCentre);
};

}
