#pragma once

#include "platform/Geometry.h"

namespace montrelle {

// What a layout strategy needs of one item view of the page: the page
// canvas's item views implement it. Frames are in the canvas's coordinates
// and rotations in degrees, counter-clockwise, as the view tree takes them.
class LayoutItemView {
public:
    virtual ~LayoutItemView() = default;

    virtual bool isText() const = 0;
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setFrameOrigin(Point origin) = 0;
    // About the frame origin.
    virtual void setFrameRotation(double degrees) = 0;
    // About the frame centre, which stays where it is.
    virtual void setFrameCenterRotation(double degrees) = 0;
};

}
