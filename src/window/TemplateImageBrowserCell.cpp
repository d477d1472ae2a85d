#include "window/TemplateImageBrowserCell.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "window/TemplatePictures.h"

namespace montrelle {

namespace {

QColor rgba(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// A rounded rectangle filled and bordered, the border inside its edge as a
// layer draws it.
void layer(QPainter& p, const QRectF& r, const QColor& fill, const QColor& border, double borderWidth, double radius)
{
    QPainterPath outer;
    outer.addRoundedRect(r, radius, radius);
    p.fillPath(outer, fill);
    QRectF inner = r.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
    QPainterPath ring = outer;
    QPainterPath hole;
    double innerRadius = std::max(0.0, radius - borderWidth);
    hole.addRoundedRect(inner, innerRadius, innerRadius);
    p.fillPath(ring.subtracted(hole), border);
}

}

QSize TemplateImageBrowserCell::itemSize()
{
    return { kPictureWidth + 2 * kPictureMargin + 2 * kSideRoom,
        kPictureHeight + 2 * kPictureMargin + kTitleHeight + kTopRoom + kBottomRoom };
}

QRect TemplateImageBrowserCell::cellFrame(const QRect& item)
{
    return item.adjusted(kSideRoom, kTopRoom, -kSideRoom, -kBottomRoom);
}

QRect TemplateImageBrowserCell::imageFrame(const QRect& cell)
{
    return { cell.left() + kPictureMargin, cell.top() + kPictureMargin, kPictureWidth, kPictureHeight };
}

QRect TemplateImageBrowserCell::imageContainerFrame(const QRect& cell)
{
    // Up by 15 and 15 shorter: the title strip at the bottom is left out.
    return cell.adjusted(0, 0, 0, -kTitleHeight);
}

QRect TemplateImageBrowserCell::titleFrame(const QRect& cell)
{
    // 3 above the cell's bottom, inset 7 on each side.
    return { cell.left() + 7, cell.bottom() + 1 - 3 - (kTitleHeight - 1), cell.width() - 14, kTitleHeight - 1 };
}

QRect TemplateImageBrowserCell::selectionFrame(const QRect& cell)
{
    return cell.adjusted(-5, -5, 5, 5);
}

QRect TemplateImageBrowserCell::pinFrame(const QRect& cell)
{
    // 24 x 30 from (width / 2 - 5) across and (height - 17) up from the
    // bottom: it stands 13 above the cell's top edge.
    int top = cell.top() + cell.height() - (cell.height() - 17 + 30);
    return { cell.left() + cell.width() / 2 - 5, top, 24, 30 };
}

QSize TemplateImageBrowserCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return itemSize();
}

void TemplateImageBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRect cell = cellFrame(option.rect);
    QImage picture = index.data(Qt::DecorationRole).value<QImage>();
    bool ready = !picture.isNull();

    if (ready) {
        // The card, with a layer's default shadow (black, 3 down, 3 blur)
        // at half opacity, laid as soft rings under it.
        for (int spread = 3; spread >= 1; --spread) {
            QRectF shadow = QRectF(cell).translated(0, 3).adjusted(-spread, -spread, spread, spread);
            QPainterPath path;
            path.addRoundedRect(shadow, 3 + spread, 3 + spread);
            p.fillPath(path, rgba(0, 0, 0, 0.5 / 6));
        }
        layer(p, cell, rgba(0.95, 0.95, 0.95, 1), rgba(0.2, 0.2, 0.2, 0.5), 1, 3);
        p.drawImage(imageFrame(cell), picture);
        p.drawImage(imageContainerFrame(cell), TemplatePictures::glossyImage());
        p.drawImage(pinFrame(cell), TemplatePictures::pinImage());
    } else {
        layer(p, imageFrame(cell), rgba(1, 1, 1, 0.3), rgba(1, 1, 1, 0.9), 2, 10);
    }

    bool selected = option.state & QStyle::State_Selected;
    if (selected)
        layer(p, selectionFrame(cell), rgba(1, 0, 0.5, 0.3), rgba(1, 0, 0.5, 1), 2, 5);

    // Over the selection's wash, so that the white title of a chosen cell
    // stays readable.
    QFont font = option.font;
    font.setPixelSize(12);
    font.setBold(selected);
    p.setFont(font);
    p.setPen(selected ? Qt::white : Qt::black);
    QRect title = titleFrame(cell);
    QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width());
    p.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter, text);

    p.restore();
}

}
