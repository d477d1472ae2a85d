/*
 * Prints a PrintView on one sheet of a printer kept for the program's life. run sets the margins
 * and an orientation, then asks the panel, which is either a replacement set through setPanel or
 * the system print dialog. If the user accepts, it sets the margins again and opens a painter on
 * the printer. It scales the painter from device dots to points and hands the area inside the
 * margins to the view. The printer and the panel are function-local statics shared by every call.
 */
#include "output/PrintOperation.h"

#include <QApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "output/PrintView.h"

namespace montrelle {

namespace {

PrintOperation::Panel& panel()
{
    // An empty function converts to false in run, so the system dialog is shown instead.
    static PrintOperation::Panel s_panel;
    return s_panel;
}

bool runPrintDialog(QPrinter& printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

}

QPrinter& PrintOperation::sharedPrinter()
{
    // The printer is built on the first call; paper and printer chosen in the dialog stay for
    // later runs.
    static QPrinter s_printer(QPrinter::HighResolution);
    return s_printer;
}

void PrintOperation::setPanel(Panel replacement)
{
    panel() = std::move(replacement);
}

ErrorOr<bool> PrintOperation::run(const PrintView& view)
{
    QPrinter& printer = sharedPrinter();
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
    // This is only the orientation offered; the dialog may turn it, and the view then rotates the
    // page to fit.
    printer.setPageOrientation(PrintView::isLandscape(view.frame()) ? QPageLayout::Landscape : QPageLayout::Portrait);
    bool accepted = panel() ? panel()(printer) : runPrintDialog(printer);
    if (!accepted)
        return false;
    // The panel may have chosen other paper: the margins hold for any.
    printer.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);

    QPainter painter;
    if (!painter.begin(&printer))
        return Error("montrelle.print", 1,
            "The printer could not be started"
                + (printer.outputFileName().isEmpty() ? std::string(".")
                                                       : " (" + printer.outputFileName().toStdString() + ")."));
    // Lengths in points from here on, the origin at the top left of the
    // area inside the margins.
    double dotsPerPoint = printer.resolution() / 72.0;
    // At 600 dpi this is 600/72 ≈ 8.33 dots per point.
    painter.scale(dotsPerPoint, dotsPerPoint);
    // Only the size is used: without full-page mode the painter's origin already sits at the
    // margin's corner.
    QRectF printable = printer.pageLayout().paintRect(QPageLayout::Point);
    view.drawRect(painter, QRectF(0, 0, printable.width(), printable.height()));
    if (!painter.end())
        return Error("montrelle.print", 2, "The page could not be printed to the end.");
    return true;
}

}
