#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace montrelle {

// The panels as Qt dialogs, window-modal on the given parent widget.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }

    void beginOpenPanel(Window* window, const OpenPanelOptions& options, OpenPanelHandler done) override;

private:
    QWidget* m_parent;
};

}
