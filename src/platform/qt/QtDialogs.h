#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace montrelle {

// The dialogs on screen: QMessageBox and QFileDialog, modal to the
// application's active window.
class QtDialogs : public Dialogs {
public:
    int runAlert(const Alert& alert) override;
    std::optional<std::string> runOpenPanel(const FilePanel& panel) override;
    std::optional<std::string> runSavePanel(const FilePanel& panel) override;
};

}
