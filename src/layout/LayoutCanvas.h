#pragma once

#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class LayoutItemView;
class LayoutPhotoView;
class View;

// The page canvas as the layout pass sees it. The canvas sits above the
// layout engine, so it implements this rather than the engine reaching up.
// Rectangle lists hold rect strings (stringFromRect), because the divider
// editing and the saved page read and rewrite them in that form.
class LayoutCanvas {
public:
    virtual ~LayoutCanvas() = default;

    // The canvas itself: its bounds hold the page, its frame gives the page
    // area of the free layouts.
    virtual View& view() = 0;

    // nodes, back to front: the item view and photo view of node i.
    virtual int nodeCount() const = 0;
    virtual LayoutItemView& itemView(int node) = 0;
    virtual LayoutPhotoView& photoView(int node) = 0;
    // The canvas's subviews, in subview order.
    virtual std::vector<LayoutItemView*> animatorsForArrangedSubviews() = 0;

    virtual int nPlace() const = 0;
    // The margins, packed as origin.x = top, origin.y = right,
    // size.width = left, size.height = bottom.
    virtual Rect padrect() const = 0;
    virtual int nTotalView() const = 0;
    virtual int nRow() const = 0;
    virtual int nCol() const = 0;
    virtual int changeType() const = 0;
    // The page's layout (LayoutValue.h).
    virtual int layoutValue() const = 0;

    virtual std::vector<std::string>& rectArray() = 0;
    virtual std::vector<std::string>& cgpath() = 0;
    virtual std::vector<std::string>& cgbigrect() = 0;
    virtual std::vector<std::string>& scatterRects() = 0;
    virtual std::vector<std::string>& gridRects() = 0;

    // divRects: one dictionary per photo item whose "rect" is its cell.
    virtual void clearDivRects() = 0;
    virtual void appendDivRect(const std::string& rect) = 0;
    virtual int divRectCount() const = 0;
    virtual std::string divRect(int index) const = 0;

    // The decoration pass that ends every layout pass.
    virtual void LayoutShadowView() = 0;
};

}
