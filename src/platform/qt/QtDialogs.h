#pragma once

#include "platform/gui/Dialogs.h"

class QWidget;

namespace montrelle {

// The dialogs on screen: QMessageBox and QFileDialog. Open panels begun
// with beginOpenPanel are window-modal on the given parent widget; the
// modal ones are modal to the application's active window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }

    void beginOpenPanel(Window* window, const OpenPanelOptions& options, OpenPanelHandler done) override;
    int runAlert(const Alert& alert) override;
    std::vector<std::string> runOpenPanel(const FilePanel& panel) override;
    std::optional<std::string> runSavePanel(const FilePanel& panel) override;

private:
    QWidget* m_parent;
};

}
