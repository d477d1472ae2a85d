#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class TrackingArea;
class Window;

// One mouse or key event as the views see it. Locations are in the window's
// coordinates (y up). The window fills in the click count and the deltas.
class Event {
public:
    enum class Type {
        LeftMouseDown,
        LeftMouseUp,
        LeftMouseDragged,
        RightMouseDown,
        RightMouseUp,
        RightMouseDragged,
        MouseMoved,
        MouseEntered,
        MouseExited,
        ScrollWheel,
        KeyDown,
        KeyUp,
        FlagsChanged,
    };

    // Modifier bits keep the values the editing code tests for (Command is
    // 0x100000). On Linux the Ctrl key is the Command key.
    static constexpr uint32_t ShiftKey = 1u << 17;
    static constexpr uint32_t ControlKey = 1u << 18;
    static constexpr uint32_t OptionKey = 1u << 19;
    static constexpr uint32_t CommandKey = 1u << 20;
    static constexpr uint32_t ModifierMask = ShiftKey | ControlKey | OptionKey | CommandKey;

    // Key codes of the keys the editing code names.
    static constexpr int DeleteKeyCode = 51; // erases backwards (Backspace on a PC keyboard)
    static constexpr int ForwardDeleteKeyCode = 117;
    static constexpr int ReturnKeyCode = 36;
    static constexpr int EscapeKeyCode = 53;
    static constexpr int TabKeyCode = 48;
    static constexpr int LeftArrowKeyCode = 123;
    static constexpr int RightArrowKeyCode = 124;
    static constexpr int DownArrowKeyCode = 125;
    static constexpr int UpArrowKeyCode = 126;
    static constexpr int UnknownKeyCode = -1;

    Event() = default;
    static Event mouse(Type type, Point locationInWindow, uint32_t modifierFlags = 0, double timestamp = 0);
    static Event key(Type type, int keyCode, std::string characters, uint32_t modifierFlags = 0, double timestamp = 0);

    Type type() const { return m_type; }
    bool isMouseEvent() const;
    bool isKeyEvent() const;

    Point locationInWindow() const { return m_location; }
    uint32_t modifierFlags() const { return m_modifierFlags; }
    // Seconds, as the host reports them; the window compares them for clicks.
    double timestamp() const { return m_timestamp; }
    int clickCount() const { return m_clickCount; }
    // deltaX grows rightwards and deltaY downwards, as the platform reports
    // pointer motion: what follows the pointer moves by (+deltaX, -deltaY).
    double deltaX() const { return m_deltaX; }
    double deltaY() const { return m_deltaY; }
    int keyCode() const { return m_keyCode; }
    const std::string& characters() const { return m_characters; }
    bool isARepeat() const { return m_isARepeat; }
    Window* window() const { return m_window; }
    // The area that caused an entered, exited or moved event, if any.
    TrackingArea* trackingArea() const { return m_trackingArea; }

    void setClickCount(int count) { m_clickCount = count; }
    void setDelta(double dx, double dy)
    {
        m_deltaX = dx;
        m_deltaY = dy;
    }
    void setRepeat(bool repeat) { m_isARepeat = repeat; }
    void setWindow(Window* window) { m_window = window; }
    void setTrackingArea(TrackingArea* area) { m_trackingArea = area; }
    Event withType(Type type) const;

private:
    Type m_type = Type::MouseMoved;
    Point m_location;
    uint32_t m_modifierFlags = 0;
    double m_timestamp = 0;
    int m_clickCount = 0;
    double m_deltaX = 0;
    double m_deltaY = 0;
    int m_keyCode = UnknownKeyCode;
    std::string m_characters;
    bool m_isARepeat = false;
    Window* m_window = nullptr;
    TrackingArea* m_trackingArea = nullptr;
};

}
