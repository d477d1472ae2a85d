#pragma once

#include <QDialog>

#include "output/ExportDispatch.h"

class QKeyEvent;

namespace montrelle {

class UserDefaults;

// The export sheet: where the finished page goes. Each button closes the
// sheet, remembers its road in "SAVEMODEL" and takes it; Escape closes the
// sheet and exports nothing.
class ExportWindowController final : public QDialog {
public:
    ExportWindowController(ExportRoads& roads, UserDefaults& defaults, QWidget* parent = nullptr);

    // Shows the sheet over its parent window.
    void beginSheet();

    void btnDisk() { choose(ExportRoad::Disk); }
    void btnPrint() { choose(ExportRoad::Print); }
    void btnEmail() { choose(ExportRoad::Email); }
    void btnFlickr() { choose(ExportRoad::Flickr); }
    void btnFacebook() { choose(ExportRoad::Facebook); }
    void twCancel();

protected:
    // Escape cancels; every other key is swallowed.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Closes the sheet first, so the window is free before a road opens a
    // panel of its own.
    void choose(ExportRoad road);

    ExportRoads& m_roads;
    UserDefaults& m_defaults;
};

}
