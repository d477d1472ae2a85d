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
    // points) as placement() places it. Without an image it draws nothing.
    void drawRect(QPainter& painter, const QRectF& printable) const;

    // Where the image goes on the sheet: its integral frame scaled to fill
    // the printable rectangle as far as its proportions let it, in the
    // middle of it, turned a quarter (counter-clockwise) when it lies the
    // other way than the sheet, so that a landscape page printed on a
    // portrait sheet takes the whole sheet rather than its top half. The
    // page is never spread over several sheets.
    struct Placement {
        // The rectangle the page takes on the sheet, turned or not.
        Rect rect;
        bool turned = false;
    };
    static Placement placement(const Rect& frame, const Rect& printable);
    // A page wider than high: the sheet is oriented to it.
    static bool isLandscape(const Rect& frame) { return frame.size.width > frame.size.height; }

private:
    Rect m_frame;
    Bitmap m_img;
};

}
