/*
 * Builds the export sheet's buttons and routes each click, Return or Escape either to one road or
 * to cancelling. Every road button goes through choose, which closes the sheet and then hands the
 * road to chooseExportRoad. The choice is therefore stored in the defaults before the editor acts
 * on it.
 */
#include "output/ExportWindowController.h"

#include <functional>
#include <string_view>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace montrelle {

ExportWindowController::ExportWindowController(ExportRoads& roads, UserDefaults& defaults, QWidget* parent)
    : QDialog(parent)
    , m_roads(roads)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(QStringLiteral("Export"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Where should the page go?"), this));
    auto* row = new QHBoxLayout;
    struct Button {
        const char* name;
        const char* title;
        const char* icon;
        std::function<void()> action;
    };
    // Each row gives the object name, the title with its mnemonic, the theme icon, and the action
    // the click runs.
    const Button buttons[] = {
        { "btnDisk", "&Disk", "document-save", [this] { btnDisk(); } },
        { "btnPrint", "&Print", "document-print", [this] { btnPrint(); } },
        { "btnEmail", "&Email", "mail-send", [this] { btnEmail(); } },
        { "btnFlickr", "F&lickr", "folder-remote", [this] { btnFlickr(); } },
        { "btnFacebook", "&Facebook", "folder-remote", [this] { btnFacebook(); } },
    };
    for (const Button& button : buttons) {
        auto* push = new QPushButton(QIcon::fromTheme(QString::fromLatin1(button.icon)), QString::fromUtf8(button.title), this);
        push->setObjectName(QString::fromLatin1(button.name));
        // Return presses the road that has the focus, Disk at first.
        push->setAutoDefault(false);
        // Only Disk is the default button, matching what Return does when no button has the focus.
        if (button.name == std::string_view("btnDisk"))
            push->setDefault(true);
        connect(push, &QPushButton::clicked, this, button.action);
        row->addWidget(push);
    }
    column->addLayout(row);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("twCancel"));
    cancel->setAutoDefault(false);
    // Cancel, like Escape, only closes the sheet; no road is chosen.
    connect(cancel, &QPushButton::clicked, this, [this] { twCancel(); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cancel);
    column->addLayout(bottom);
}

void ExportWindowController::beginSheet()
{
    open();
    raise();
    activateWindow();
}

void ExportWindowController::twCancel()
{
    hide();
    // Closes with result 1 after hiding; choose relies on this to free the window before a road
    // runs.
    done(1);
}

void ExportWindowController::keyPressEvent(QKeyEvent* event)
{
    // Return with the focus on Cancel clicks Cancel, so the sheet closes without exporting.
    if (event->key() == Qt::Key_Escape) {
        twCancel();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The button with the focus, else the first road: saving to disk.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()))
            focused->click();
        else
            btnDisk();
    }
    // The base handler is never called, so QDialog's own Escape and Return handling does not run
    // alongside this.
    event->accept();
}

void ExportWindowController::choose(ExportRoad road)
{
    twCancel();
    chooseExportRoad(road, m_roads, m_defaults);
}

}
