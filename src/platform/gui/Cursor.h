#pragma once

#include <string>

#include "platform/graphics/Geometry.h"

namespace montrelle {

// A mouse cursor the views ask for: one of the standard shapes, or a
// picture file with its hot spot (in picture pixels from the top-left).
class Cursor {
public:
    enum class Shape { Arrow,
        OpenHand,
        ClosedHand,
        DragCopy,
        PointingHand,
        IBeam,
        Crosshair,
        ResizeLeftRight,
        ResizeUpDown,
        Picture };

    Cursor() = default;
    explicit Cursor(Shape shape)
        : m_shape(shape)
    {
    }
    static Cursor picture(std::string path, Point hotSpot)
    {
        Cursor c(Shape::Picture);
        c.m_picturePath = std::move(path);
        c.m_hotSpot = hotSpot;
        return c;
    }

    static Cursor arrow() { return Cursor(Shape::Arrow); }
    static Cursor openHand() { return Cursor(Shape::OpenHand); }
    static Cursor closedHand() { return Cursor(Shape::ClosedHand); }
    static Cursor dragCopy() { return Cursor(Shape::DragCopy); }

    Shape shape() const { return m_shape; }
    const std::string& picturePath() const { return m_picturePath; }
    Point hotSpot() const { return m_hotSpot; }

    bool operator==(const Cursor&) const = default;

private:
    Shape m_shape = Shape::Arrow;
    std::string m_picturePath;
    Point m_hotSpot;
};

}
