#pragma once

#include <QRect>
#include <QStyledItemDelegate>

namespace montrelle {

// Draws one cell of the template chooser as a stack of layers, bottom
// first: the cell's card (with its shadow), the picture or, until it is
// there, its place-holder, the gloss and the pin, the title, and the
// selection over all. The item's rectangle holds the cell and the room its
// pin and selection ring stand out into, so that a repaint of the item
// covers everything the cell draws.
class TemplateImageBrowserCell : public QStyledItemDelegate {
public:
    // The picture's size, the cell around it and the room about the cell.
    static constexpr int kPictureWidth = 160;
    static constexpr int kPictureHeight = 120;
    static constexpr int kPictureMargin = 8;
    static constexpr int kTitleHeight = 15;
    // Half the chooser's spacing between cells: 10 across, 30 down.
    static constexpr int kSideRoom = 5;
    static constexpr int kTopRoom = 18;
    static constexpr int kBottomRoom = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QSize itemSize();
    // The rectangles of a cell drawn in the item rectangle `item`, y down.
    static QRect cellFrame(const QRect& item);
    static QRect imageFrame(const QRect& cell);
    // The cell without its title strip.
    static QRect imageContainerFrame(const QRect& cell);
    static QRect titleFrame(const QRect& cell);
    static QRect selectionFrame(const QRect& cell);
    static QRect pinFrame(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}
