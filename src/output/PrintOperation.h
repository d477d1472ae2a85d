#pragma once

#include <functional>

#include "platform/core/Error.h"

class QPrinter;

namespace montrelle {

class PrintView;

// Prints a print view on the application's shared printer: the settings a
// user chose in the print panel (printer, paper) stay for every later print,
// each print sets the margins to 20 points on every side and offers the
// sheet oriented as the page is; a sheet the user turns the other way gets
// the page turned to it.
class PrintOperation {
public:
    static constexpr double kMargin = 20.0;

    static QPrinter& sharedPrinter();

    // The print panel: true when the user chose to print. Tests put a panel
    // of their own in its place (one that prints to a PDF file); an empty
    // function restores the real one.
    using Panel = std::function<bool(QPrinter&)>;
    static void setPanel(Panel panel);

    // Shows the panel, then prints the view on one sheet. False when the user
    // cancelled; an Error when the printer could not be drawn on.
    static ErrorOr<bool> run(const PrintView& view);
};

}
