#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class View;

// A rectangle of a view, in that view's coordinates, inside which the
// window sends the owner pointer moves and entered/exited events.
class TrackingArea {
public:
    // Option bits keep the platform's values, so 0x23 still reads
    // "entered and exited, moved, active in the key window".
    static constexpr uint32_t MouseEnteredAndExited = 0x01;
    static constexpr uint32_t MouseMoved = 0x02;
    static constexpr uint32_t CursorUpdate = 0x04;
    static constexpr uint32_t ActiveWhenFirstResponder = 0x10;
    static constexpr uint32_t ActiveInKeyWindow = 0x20;
    static constexpr uint32_t ActiveInActiveApp = 0x40;
    static constexpr uint32_t ActiveAlways = 0x80;
    static constexpr uint32_t AssumeInside = 0x100;
    static constexpr uint32_t InVisibleRect = 0x200;
    static constexpr uint32_t EnabledDuringMouseDrag = 0x400;

    // The owner is not kept alive by the area; with no owner, the view the
    // area is added to receives the events.
    TrackingArea(Rect rect, uint32_t options, std::weak_ptr<View> owner = {})
        : m_rect(rect)
        , m_options(options)
        , m_owner(std::move(owner))
        , m_inside(options & AssumeInside)
    {
    }

    Rect rect() const { return m_rect; }
    uint32_t options() const { return m_options; }
    std::shared_ptr<View> owner() const { return m_owner.lock(); }

private:
    friend class View;
    friend class Window;

    Rect m_rect;
    uint32_t m_options;
    std::weak_ptr<View> m_owner;
    bool m_inside;
};

}
