#pragma once

#include <algorithm>
#include <string>

#include "canvas/AssetCollectionView.h"
#include "platform/graphics/Geometry.h"
#include "platform/gui/Event.h"

namespace montrelle::test {

// Drags the divider whose strip is `strip` by `amount` points along its
// axis, with the mouse as a user does: over the strip, press, two moves,
// release. False when the page shows no such divider.
inline bool dragDivider(AssetCollectionView& page, const std::string& strip, double amount)
{
    auto found = std::find(page.cgpath().begin(), page.cgpath().end(), strip);
    if (found == page.cgpath().end())
        return false;
    Rect s = rectFromString(strip);
    double h = page.appearance().nPlace / 2;
    bool vertical = s.width() <= s.height();
    Point at = vertical ? Point { s.x() + h + 0.5, s.y() + s.height() / 2 } : Point { s.x() + s.width() / 2, s.y() + h + 0.5 };
    Point inWindow = page.convertPointToBase(at);
    page.mouseMoved(Event::mouse(Event::Type::MouseMoved, inWindow));
    if (!page.editingMarks().divider.has_value())
        return false;
    page.mouseDown(Event::mouse(Event::Type::LeftMouseDown, inWindow));
    for (int step = 0; step < 2; ++step) {
        Event drag = Event::mouse(Event::Type::LeftMouseDragged, inWindow);
        // Pointer motion grows downwards.
        drag.setDelta(vertical ? amount / 2 : 0, vertical ? 0 : -amount / 2);
        page.mouseDragged(drag);
    }
    page.mouseUp(Event::mouse(Event::Type::LeftMouseUp, inWindow));
    return true;
}

}
