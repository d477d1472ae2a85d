#pragma once

#include <QLineEdit>

namespace montrelle {

// The alignment field of the text inspector: a sample line that shows the
// alignment chosen last.
class TextFieldView : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
};

}
