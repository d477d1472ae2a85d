#include "platform/qt/Sheet.h"

#include <QRect>
#include <QWidget>

namespace montrelle {

namespace {

// How far below the top of the parent's frame the sheet stands, so that the
// parent's title stays readable.
constexpr int kDropBelowTop = 60;

}

void beginSheet(QWidget* sheet, QWidget* parent)
{
    if (parent) {
        QRect over = parent->window()->frameGeometry();
        sheet->move(over.center().x() - sheet->width() / 2, over.top() + kDropBelowTop);
    }
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

}
