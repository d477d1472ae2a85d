#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Geometry.h"

class QPainter;
class QRectF;

namespace montrelle {

// The view a print job draws: the rendered page, one point per pixel of the
// image. It keeps its own share of the image, so nothing it draws can have
// been released under it.
class PrintView {
public:
    void setFrame(const Rect& frame) { m_frame = frame; }
    Rect frame() const { return m_frame; }

    void setCGImage(Bitmap image) { m_img = std::move(image); }
    const Bitmap& image() const { return m_img; }
    // Drops the image once the job is over.
    void clear() { m_img = Bitmap(); }

    // Draws the image into the printable rectangle (in the painter's
    // points), its integral frame scaled down so that both its width and
    // its height fit: the page is never spread over several sheets. Without
    // an image it draws nothing.
    void drawRect(QPainter& painter, const QRectF& printable) const;

    // The rectangle the image takes in the printable rectangle, top left.
    static Rect placement(const Rect& frame, const Rect& printable);

private:
    Rect m_frame;
    Bitmap m_img;
};

}
