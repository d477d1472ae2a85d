#pragma once

#include "platform/graphics/Image.h"
#include "platform/gui/View.h"

namespace montrelle {

// A view that shows one image, centred and scaled by its scaling rule.
class ImageView : public View {
public:
    // The platform's values, which saved settings and callers compare with.
    enum class ImageScaling { ProportionallyDown = 0,
        AxesIndependently = 1,
        None = 2,
        ProportionallyUpOrDown = 3 };

    using View::View;

    const Image& image() const { return m_image; }
    virtual void setImage(Image image);
    ImageScaling imageScaling() const { return m_imageScaling; }
    void setImageScaling(ImageScaling scaling);

    // Where the image is drawn inside the bounds.
    Rect imageRect() const;

    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    bool drawsInsideBounds() const override;

private:
    static void drawUnreadableMark(GraphicsContext& context, const Rect& r);

    Image m_image;
    ImageScaling m_imageScaling = ImageScaling::ProportionallyDown;
};

}
