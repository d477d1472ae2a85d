#pragma once

#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace montrelle {

// The random guillotine division of the "Classic" and "Focus" pages, over
// the page canvas's three index-aligned lists: rectArray (the cells, one per
// photo item), cgpath (the 1-unit divider strip of every cut, in cut order)
// and cgbigrect (the region that the cut of the same index split). All hold
// rect strings. Cut positions are computed in single precision: the divider
// editing and saved pages carry the values that arithmetic produces.
class RectDivision {
public:
    using RectList = std::vector<std::string>;

    RectDivision(RectList& rectArray, RectList& cgpath, RectList& cgbigrect)
        : m_rectArray(rectArray)
        , m_cgpath(cgpath)
        , m_cgbigrect(cgbigrect)
    {
    }

    // Appends `rect` to rectArray and cuts it into `num` cells, the largest
    // cut each time. The caller empties the three lists beforehand.
    RectList& rectDividedAll(const Rect& rect, int num);
    // Cuts the last cell of `list` in two (left or bottom half first) and
    // records the strip and the region.
    RectList& rectDivided(RectList& list);
    // The Focus division's first step: a central cell and the four pinwheel
    // cells around it for five or more cells, else just `rect`. Answers null,
    // appending nothing, for no cells.
    RectList* initRectArray(const Rect& rect, RectList& list, int number);
    // The whole Focus division of `rect` into `number` cells of rectArray.
    void focusDivision(const Rect& rect, int number);

    // The cut value of a cell; one draw from the process-wide random source.
    static int randomXY2(const Rect& rect);
    // One cut of `parent` by the cut value `v`: its halves (left or bottom
    // first) and its divider strip, in the single precision the saved pages
    // carry. A value under a quarter of the width cuts across the width.
    struct Cut {
        Rect first;
        Rect second;
        Rect strip;
    };
    static Cut cut(const Rect& parent, float v);
    // One exchange pass that moves the largest cell to the end.
    static void arraySort1(RectList& list);
    // The same pass leaving index 0 (the Focus centre) where it is.
    static RectList& arraySort3(RectList& list);
    static float area(const Rect& rect);

private:
    struct Halves {
        Rect first;
        Rect second;
    };
    Halves cutLast(RectList& list);
    // `cuts` times: cut the last cell, with an exchange pass from
    // `passStart` before (passFirst) or after each cut.
    void cutAndPass(RectList& list, int cuts, size_t passStart, bool passFirst);

    RectList& m_rectArray;
    RectList& m_cgpath;
    RectList& m_cgbigrect;
};

}
