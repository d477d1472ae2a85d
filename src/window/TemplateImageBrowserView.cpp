/*
 * Paints the template chooser's picture list over a tiled background that scrolls with the cells.
 * backgroundTiles works out where the tiles go, and paintEvent draws the shared tile there before
 * the list draws its cells.
 */
#include "window/TemplateImageBrowserView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "window/TemplatePictures.h"

namespace montrelle {

TemplateImageBrowserView::TemplateImageBrowserView(QWidget* parent)
    : QListWidget(parent)
{
    // The tiles are the background; the viewport fills nothing of its own.
    viewport()->setAutoFillBackground(false);
}

std::vector<QRect> TemplateImageBrowserView::backgroundTiles(QSize viewport, int scrolled, QSize tile)
{
    std::vector<QRect> tiles;
    // A zero or negative tile side gives no tiles; without this check the modulo below would
    // divide by zero and the loops would never end.
    if (tile.width() <= 0 || tile.height() <= 0)
        return tiles;
    // With 64-pixel tiles scrolled by 100, first is -36, so the top row starts 36 pixels above the
    // viewport and the rows keep to the content's top.
    int first = -(scrolled % tile.height());
    for (int y = first; y < viewport.height(); y += tile.height())
        for (int x = 0; x < viewport.width(); x += tile.width())
            tiles.emplace_back(QPoint(x, y), tile);
    return tiles;
}

void TemplateImageBrowserView::paintEvent(QPaintEvent* event)
{
    {
        QPainter p(viewport());
        p.setClipRegion(event->region());
        QImage tile = TemplatePictures::backgroundImage();
        for (const QRect& at : backgroundTiles(viewport()->size(), verticalScrollBar()->value(), tile.size()))
            p.drawImage(at, tile);
    }
    QListWidget::paintEvent(event);
}

}
