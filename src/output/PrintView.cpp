#include "output/PrintView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QRectF>

#include "platform/qt/BitmapData.h"

namespace montrelle {

Rect PrintView::placement(const Rect& frame, const Rect& printable)
{
    Rect integral { std::floor(frame.origin.x), std::floor(frame.origin.y),
        std::ceil(frame.origin.x + frame.size.width) - std::floor(frame.origin.x),
        std::ceil(frame.origin.y + frame.size.height) - std::floor(frame.origin.y) };
    if (!(integral.size.width > 0) || !(integral.size.height > 0))
        return {};
    // Fitting one direction alone let a wide page run over onto a second
    // sheet; a page smaller than the sheet keeps its size.
    double scale = std::min({ 1.0, printable.size.width / integral.size.width,
        printable.size.height / integral.size.height });
    return { printable.origin.x, printable.origin.y, integral.size.width * scale, integral.size.height * scale };
}

void PrintView::drawRect(QPainter& painter, const QRectF& printable) const
{
    if (m_img.isNull())
        return;
    Rect place = placement(m_frame, { printable.x(), printable.y(), printable.width(), printable.height() });
    if (place.size.width <= 0 || place.size.height <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(place.origin.x, place.origin.y, place.size.width, place.size.height),
        m_img.data()->image);
    painter.restore();
}

}
