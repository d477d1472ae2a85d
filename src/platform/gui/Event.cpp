/*
 * Builds mouse and key events and sorts them by type. Only KeyDown, KeyUp and FlagsChanged count
 * as key events. withType copies the whole event, window, click count and deltas included, and
 * changes only its type.
 */
#include "platform/gui/Event.h"

namespace montrelle {

Event Event::mouse(Type type, Point locationInWindow, uint32_t modifierFlags, double timestamp)
{
    Event e;
    e.m_type = type;
    e.m_location = locationInWindow;
    e.m_modifierFlags = modifierFlags;
    e.m_timestamp = timestamp;
    return e;
}

Event Event::key(Type type, int keyCode, std::string characters, uint32_t modifierFlags, double timestamp)
{
    Event e;
    e.m_type = type;
    e.m_keyCode = keyCode;
    e.m_characters = std::move(characters);
    e.m_modifierFlags = modifierFlags;
    e.m_timestamp = timestamp;
    return e;
}

bool Event::isMouseEvent() const
{
    // Every other type counts as a mouse event, ScrollWheel, MouseEntered and MouseExited
    // included.
    return !isKeyEvent();
}

bool Event::isKeyEvent() const
{
    return m_type == Type::KeyDown || m_type == Type::KeyUp || m_type == Type::FlagsChanged;
}

Event Event::withType(Type type) const
{
    Event e = *this;
    e.m_type = type;
    return e;
}

}
