/*
 * Draws one image inside the view. imageRect works out the drawn rectangle from the bounds, the
 * image's size and the scaling rule, and both drawRect and drawsInsideBounds rely on it. Each
 * setter stores its value and asks for a repaint. An unreadable image is drawn and then covered by
 * a grey crossed-out card in the same rectangle.
 */
#include "platform/gui/ImageView.h"

#include <algorithm>

#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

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
    // An image with no area gives an empty rectangle, which drawRect skips. This check also keeps
    // the divisions below from dividing by zero.
    if (s.width <= 0 || s.height <= 0)
        return {};
    double scale = 1;
    switch (m_imageScaling) {
    case ImageScaling::AxesIndependently:
        return b;
    case ImageScaling::None:
        break;
    case ImageScaling::ProportionallyDown:
        // Shrinks to fit but never enlarges: bounds 200×100 and an image 400×100 give min(1, 0.5,
        // 1) = 0.5, so the image is drawn 200×50.
        scale = std::min({ 1.0, b.width() / s.width, b.height() / s.height });
        break;
    case ImageScaling::ProportionallyUpOrDown:
        scale = std::min(b.width() / s.width, b.height() / s.height);
        break;
    }
    double w = s.width * scale, h = s.height * scale;
    // Centres the scaled image. With None, an image wider than the bounds gets a negative offset
    // and spills past both sides.
    return { b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h };
}

void ImageView::drawRect(GraphicsContext& context, const Rect&)
{
    Rect r = imageRect();
    if (r.isEmpty())
        return;
    context.drawImage(m_image, r);
    if (m_image.isUnreadable())
        drawUnreadableMark(context, r);
}

bool ImageView::drawsInsideBounds() const
{
    Rect r = imageRect();
    // An empty rectangle draws nothing, so it counts as inside.
    return r.isEmpty() || bounds().contains(r);
}

// A grey card crossed out where the picture would be, so that a broken photo
// reads as one rather than as an empty slot.
void ImageView::drawUnreadableMark(GraphicsContext& context, const Rect& r)
{
    context.saveGState();
    context.setFillColor(Color::gray(0.85));
    context.fillRect(r);
    // The stroke grows with the card, at one hundredth of its shorter side but never under 1: a
    // 300×200 card gets a width of 2.
    double line = std::max(1.0, std::min(r.width(), r.height()) / 100);
    Path cross;
    cross.moveTo({ r.minX(), r.minY() });
    cross.lineTo({ r.maxX(), r.maxY() });
    cross.moveTo({ r.minX(), r.maxY() });
    cross.lineTo({ r.maxX(), r.minY() });
    context.setStrokeColor(Color::gray(0.55));
    context.setLineWidth(line);
    context.strokePath(cross);
    // Insetting by half the line width keeps the whole border stroke inside r.
    context.strokeRect(r.inset(line / 2, line / 2));
    context.restoreGState();
}

}
