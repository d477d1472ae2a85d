/*
 * Fits a rendered page onto the printable area of a sheet. placement rounds the frame out to whole
 * units, decides whether to turn the page a quarter, scales it to fit, and centres it. drawRect
 * draws the image into that rectangle, rotating the painter when the page is turned.
 */
#include "output/PrintView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QRectF>

#include "platform/qt/BitmapData.h"

namespace montrelle {

PrintView::Placement PrintView::placement(const Rect& frame, const Rect& printable)
{
    // Rounds outward, so a frame at x 0.5 with width 10 becomes x 0 with width 11 (ceil 10.5 minus
    // floor 0.5).
    Rect integral { std::floor(frame.origin.x), std::floor(frame.origin.y),
        std::ceil(frame.origin.x + frame.size.width) - std::floor(frame.origin.x),
        std::ceil(frame.origin.y + frame.size.height) - std::floor(frame.origin.y) };
    // Written as !(x > 0) so that NaN sizes are rejected as well; the default Placement has a
    // zero-sized rect, which drawRect skips.
    if (!(integral.size.width > 0) || !(integral.size.height > 0) || !(printable.size.width > 0)
        || !(printable.size.height > 0))
        return {};
    Placement placed;
    bool sheetWide = printable.size.width > printable.size.height;
    bool sheetTall = printable.size.height > printable.size.width;
    Size page = integral.size;
    // A square page, or a square sheet, is never turned.
    placed.turned = (page.width > page.height && sheetTall) || (page.height > page.width && sheetWide);
    if (placed.turned)
        page = { page.height, page.width };
    // For an 800×600 page on a 555×802 sheet: the page is turned to 600×800, scale = min(0.925,
    // 1.0025) = 0.925, size 555×740, centred 31 points down.
    double scale = std::min(printable.size.width / page.width, printable.size.height / page.height);
    Size size { page.width * scale, page.height * scale };
    placed.rect = { printable.origin.x + (printable.size.width - size.width) / 2,
        printable.origin.y + (printable.size.height - size.height) / 2, size.width, size.height };
    return placed;
}

void PrintView::drawRect(QPainter& painter, const QRectF& printable) const
{
    if (m_img.isNull())
        return;
    Placement placed = placement(m_frame, { printable.x(), printable.y(), printable.width(), printable.height() });
    const Rect& place = placed.rect;
    if (place.size.width <= 0 || place.size.height <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (placed.turned) {
        // The page's top goes to the sheet's left edge.
        painter.translate(place.origin.x, place.origin.y + place.size.height);
        // After the translate to the place's bottom-left corner, x runs up the sheet. The image's
        // width therefore spans the place's height.
        painter.rotate(-90);
        painter.drawImage(QRectF(0, 0, place.size.height, place.size.width), m_img.data()->image);
    } else {
        painter.drawImage(QRectF(place.origin.x, place.origin.y, place.size.width, place.size.height),
            m_img.data()->image);
    }
    painter.restore();
}

}
