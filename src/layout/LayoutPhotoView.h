#pragma once

#include "platform/Geometry.h"

namespace montrelle {

// What the layout pass needs of the photo view inside an item view. The
// frame is in the item view's coordinates.
class LayoutPhotoView {
public:
    virtual ~LayoutPhotoView() = default;

    virtual bool hasImage() const = 0;
    // Meaningful only when hasImage().
    virtual Size imageSize() const = 0;
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setFrameRotation(double degrees) = 0;
    // Exchanges the image and the image file path with another photo view;
    // frames are exchanged by the caller.
    virtual void exchangePhoto(LayoutPhotoView& other) = 0;
};

}
