#include "platform/qt/Sheet.h"

#include <QRect>
#include <QWidget>
#include <QWindow>

namespace montrelle {

namespace {

// How far below the top of the parent's frame the sheet stands, so that the
// parent's title stays readable.
constexpr int kDropBelowTop = 60;

}

void beginSheet(QWidget* sheet, QWidget* parent)
{
    if (parent) {
        QWidget* owner = parent->window();
        // The sheet is one window shared by every document, so it is not a
        // child of any (a closing window would take it along); the window
        // system's transient parent is what ties it to this one and blocks
        // that window alone. Modality changes only while it is hidden.
        if (sheet->isVisible())
            sheet->hide();
        sheet->setWindowModality(Qt::WindowModal);
        sheet->winId();
        owner->winId();
        sheet->windowHandle()->setTransientParent(owner->windowHandle());
        QRect over = owner->frameGeometry();
        sheet->move(over.center().x() - sheet->width() / 2, over.top() + kDropBelowTop);
    }
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

}
