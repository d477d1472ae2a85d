#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class LayoutItemView;
class View;

// A layout strategy: places the item views of the page for one layout. The
// layout pass makes a fresh one each time, sets the gap and margins and
// calls layoutSubviews once.
class ViewLayout {
public:
    virtual ~ViewLayout() = default;

    static std::unique_ptr<ViewLayout> viewLayout() { return std::make_unique<ViewLayout>(); }
    // The strategy of a "layout" value, or null for a value that selects none.
    static std::unique_ptr<ViewLayout> viewLayoutForValue(int layoutValue);

    int nPlace() const { return m_nPlace; }
    void setNPlace(int value) { m_nPlace = value; }
    int padtop() const { return m_padtop; }
    void setPadtop(int value) { m_padtop = value; }
    int padright() const { return m_padright; }
    void setPadright(int value) { m_padright = value; }
    int padleft() const { return m_padleft; }
    void setPadleft(int value) { m_padleft = value; }
    int padbottom() const { return m_padbottom; }
    void setPadbottom(int value) { m_padbottom = value; }

    // The padded rectangle inside the bounds of the canvas: each margin
    // insets the edge it names (y up: the bottom margin raises the lower
    // edge).
    Rect paddedRect(const Rect& bounds) const;

    // Moves and rotates the item views of `view`, the page canvas, within
    // its bounds; never resizes them. The base class places nothing.
    virtual void layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view);

private:
    int m_nPlace = 3;
    int m_padtop = 5;
    int m_padright = 5;
    int m_padleft = 5;
    int m_padbottom = 5;
};

}
