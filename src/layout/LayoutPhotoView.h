#pragma once

#include "platform/graphics/Geometry.h"

namespace montrelle {

class View;

// The photo view inside an item view, as the layout pass sees it. Its
// view's frame is in the item view's coordinates.
class LayoutPhotoView {
public:
    virtual ~LayoutPhotoView() = default;

    virtual View& view() = 0;
    virtual bool hasImage() const = 0;
    // Meaningful only when hasImage().
    virtual Size imageSize() const = 0;
    // Exchanges the image and the image file path with another photo view;
    // frames are exchanged by the caller.
    virtual void exchangePhoto(LayoutPhotoView& other) = 0;
};

}
