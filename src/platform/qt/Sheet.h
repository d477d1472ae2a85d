#pragma once

class QWidget;

namespace montrelle {

// Shows `sheet`, a window of its own, as a sheet of `parent`'s window:
// centred across it, a little below its title, raised and active, and modal
// to that window alone. With no parent it shows where the window system puts
// it.
void beginSheet(QWidget* sheet, QWidget* parent);

}
