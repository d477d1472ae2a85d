#pragma once

#include "platform/gui/Dialogs.h"

class QFont;
class QWidget;

namespace montrelle {

// The dialogs on screen: QMessageBox, QFileDialog, QColorDialog and
// QFontDialog. Open panels begun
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
    std::optional<Color> runColorPanel(const std::string& title, const Color& color) override;
    std::optional<Font> runFontPanel(const Font& font) override;

    // A face the font dialog offers, under the name our fonts use: the
    // family with its style after a dash ("Liberation Sans-Bold"), so that
    // the style survives the name's round trip through a saved file.
    static Font fontFromQt(const QFont& font);

private:
    QWidget* m_parent;
};

}
