#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include "window/TemplateImageBrowserCell.h"
#include "window/TemplateImageBrowserView.h"
#include "window/TemplatePictures.h"

namespace montrelle {
namespace {

using Cell = TemplateImageBrowserCell;

// One cell drawn on a dark ground (so that a half-clear layer shows), its
// picture a flat blue or, not there yet, none.
struct DrawnCell {
    DrawnCell(bool ready, bool selected)
    {
        QImage picture;
        if (ready) {
            picture = QImage(Cell::kPictureWidth, Cell::kPictureHeight, QImage::Format_ARGB32_Premultiplied);
            picture.fill(QColor(0, 0, 255));
        }
        model.appendRow(new QStandardItem(QStringLiteral("Grid")));
        model.setData(model.index(0, 0), picture, Qt::DecorationRole);
        shot = QImage(Cell::itemSize(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(0, 0, 0));
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), Cell::itemSize());
        if (selected)
            option.state |= QStyle::State_Selected;
        QPainter painter(&shot);
        Cell().paint(&painter, option, model.index(0, 0));
        cell = Cell::cellFrame(option.rect);
    }
    QColor at(QPoint point) const { return shot.pixelColor(point); }

    QStandardItemModel model;
    QImage shot;
    QRect cell;
};

bool near(const QColor& colour, int r, int g, int b, int tolerance = 4)
{
    return std::abs(colour.red() - r) <= tolerance && std::abs(colour.green() - g) <= tolerance && std::abs(colour.blue() - b) <= tolerance;
}

// A cell whose picture is there shows the light card (0.95 grey) around it
// with its 1-pixel darker edge, the picture below the gloss, and the pin
// standing above the cell's top; the selection adds a pink ring 5 outside
// the cell and a pink wash over it.
TEST(TemplateCell, AReadyCellHasItsCardPictureGlossAndPinAndTheSelectionItsRing)
{
    DrawnCell plain(true, false);
    QRect image = Cell::imageFrame(plain.cell);
    QPoint margin(plain.cell.left() + 4, plain.cell.center().y());
    EXPECT_TRUE(near(plain.at(margin), 242, 242, 242)) << plain.at(margin).name().toStdString();
    // The edge: 0.2 grey at half over 0.95 grey.
    QPoint edge(plain.cell.left(), plain.cell.center().y());
    EXPECT_TRUE(near(plain.at(edge), 147, 147, 147, 6)) << plain.at(edge).name().toStdString();
    // The picture's lower part has no gloss; its upper part is lightened.
    EXPECT_TRUE(near(plain.at({ image.center().x(), image.bottom() - 4 }), 0, 0, 255));
    QColor glossed = plain.at({ image.center().x() + 20, image.top() + 4 });
    EXPECT_GT(glossed.red(), 40);
    EXPECT_GT(glossed.blue(), 250);
    // The pin's head, above the cell's top edge.
    QRect pin = Cell::pinFrame(plain.cell);
    EXPECT_LT(pin.top(), plain.cell.top());
    EXPECT_GE(pin.top(), 0);
    QColor head = plain.at({ pin.left() + 12, pin.top() + 8 });
    EXPECT_GT(head.red(), 150);
    EXPECT_LT(head.green(), 120);
    // Outside the selection frame's place nothing is drawn unselected.
    QPoint ring(Cell::selectionFrame(plain.cell).left(), plain.cell.center().y());
    EXPECT_TRUE(near(plain.at(ring), 0, 0, 0, 2));

    DrawnCell chosen(true, true);
    EXPECT_TRUE(near(chosen.at(ring), 255, 0, 128, 2)) << chosen.at(ring).name().toStdString();
    // Pink at 0.3 over the card's grey.
    EXPECT_TRUE(near(chosen.at(margin), 246, 169, 208, 4)) << chosen.at(margin).name().toStdString();
}

// Until its picture is there a cell shows only the place-holder: white at
// 0.3 with a 0.9 white border, rounded by 10, over the image frame; no card,
// no gloss and no pin.
TEST(TemplateCell, ACellWithoutItsPictureShowsOnlyThePlaceHolder)
{
    DrawnCell waiting(false, false);
    QRect image = Cell::imageFrame(waiting.cell);
    EXPECT_TRUE(near(waiting.at(image.center()), 77, 77, 77, 2)) << waiting.at(image.center()).name().toStdString();
    // The border at 0.9 over the fill at 0.3: 0.9 + 0.1 * 0.3 = 0.93.
    EXPECT_TRUE(near(waiting.at({ image.left(), image.center().y() }), 237, 237, 237, 3));
    // The rounded corner leaves the frame's very corner bare.
    EXPECT_TRUE(near(waiting.at(image.topLeft()), 0, 0, 0, 2));
    EXPECT_TRUE(near(waiting.at({ waiting.cell.left() + 4, waiting.cell.center().y() }), 0, 0, 0, 2));
    QRect pin = Cell::pinFrame(waiting.cell);
    EXPECT_TRUE(near(waiting.at({ pin.left() + 12, pin.top() + 8 }), 0, 0, 0, 2));
}

// The background's rows of tiles are anchored to the top of the content, so
// they move with a scroll; its columns start at the left edge.
TEST(TemplateBackground, TilesFollowTheScrollAndCoverTheView)
{
    struct Case {
        int scrolled;
        int firstY; // -(scrolled mod 64)
        size_t count; // columns (200 / 64, rounded up: 4) times rows
    } cases[] = {
        { 0, 0, 4 * 2 },
        { 50, -50, 4 * 3 }, // rows at -50, 14, 78
        { 130, -2, 4 * 2 }, // 130 = 2 * 64 + 2: rows at -2, 62
        { 128, 0, 4 * 2 },
    };
    for (const auto& c : cases) {
        auto tiles = TemplateImageBrowserView::backgroundTiles({ 200, 100 }, c.scrolled, { 64, 64 });
        ASSERT_EQ(tiles.size(), c.count) << "scrolled " << c.scrolled;
        EXPECT_EQ(tiles.front().topLeft(), QPoint(0, c.firstY)) << "scrolled " << c.scrolled;
        EXPECT_EQ(tiles.back().right() + 1, 256);
        EXPECT_GE(tiles.back().bottom() + 1, 100);
    }
    EXPECT_TRUE(TemplateImageBrowserView::backgroundTiles({ 200, 100 }, 0, { 0, 64 }).empty());
}

// On screen: scrolled down by a few pixels, the chooser's background moves
// up with its cells.
TEST(TemplateBackground, TheChoosersBackgroundScrollsWithItsCells)
{
    TemplateImageBrowserView view;
    view.setViewMode(QListView::IconMode);
    view.setItemDelegate(new TemplateImageBrowserCell(&view));
    view.setGridSize(TemplateImageBrowserCell::itemSize());
    view.setWrapping(true);
    view.setResizeMode(QListView::Adjust);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(240, 300);
    for (int i = 0; i < 12; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("Grid"), &view);
        item->setData(Qt::DecorationRole, TemplatePictures::picture("Grid"));
    }
    view.show();
    view.doItemsLayout();
    QImage before = view.viewport()->grab().toImage();
    view.verticalScrollBar()->setValue(7);
    QImage after = view.viewport()->grab().toImage();
    ASSERT_EQ(view.verticalScrollBar()->value(), 7);
    // A strip of bare background at the right: the one below moved up by 7.
    int x = view.viewport()->width() - 3;
    int same = 0;
    int rows = 0;
    for (int y = 0; y + 7 < before.height(); ++y, ++rows)
        same += before.pixel(x, y + 7) == after.pixel(x, y);
    EXPECT_EQ(same, rows);
    int unmoved = 0;
    for (int y = 0; y + 7 < before.height(); ++y)
        unmoved += before.pixel(x, y) == after.pixel(x, y);
    EXPECT_LT(unmoved, rows);
}

}
}
