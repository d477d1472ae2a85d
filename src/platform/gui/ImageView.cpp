#include "platform/gui/ImageView.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"

namespace montrelle {

void ImageView::setImage(Image image)
{
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setImageScaling(ImageScaling scaling)
{
    m_imageScaling = scaling;
    setNeedsDisplay();
}

Rect ImageView::imageRect() const
{
    Rect b = bounds();
    if (m_image.isNull())
        return {};
    Size s = m_image.size();
    if (s.width <= 0 || s.height <= 0)
        return {};
    double scale = 1;
    switch (m_imageScaling) {
    case ImageScaling::AxesIndependently:
        return b;
    case ImageScaling::None:
        break;
    case ImageScaling::ProportionallyDown:
        scale = std::min({ 1.0, b.width() / s.width, b.height() / s.height });
        break;
    case ImageScaling::ProportionallyUpOrDown:
        scale = std::min(b.width() / s.width, b.height() / s.height);
        break;
    }
    double w = s.width * scale, h = s.height * scale;
    return { b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h };
}

void ImageView::drawRect(GraphicsContext& context, const Rect&)
{
    Rect r = imageRect();
    if (!r.isEmpty())
        context.drawImage(m_image, r);
}

}
