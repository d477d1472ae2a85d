#pragma once

#include <QDialog>

#include "editor/BrowseViewController.h"

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace montrelle {

// The page panel: the page-size presets, the size in pixels, the
// orientation and the page's margins.
class PageController : public QDialog, public SettingsPanel {
public:
    explicit PageController(BrowseViewController& bvc, QWidget* parent = nullptr);

    void showPanel() override;
    // Fills the controls from the editor and the page.
    void load();

    QComboBox& pbPageSize() { return *m_pbPageSize; }
    QSpinBox& ibpageWidth() { return *m_ibpageWidth; }
    QSpinBox& ibpageHeight() { return *m_ibpageHeight; }
    // Rows: 0 landscape, 1 portrait.
    QButtonGroup& ibMaxtrixHorV() { return *m_ibMaxtrixHorV; }
    QDoubleSpinBox& ibtop() { return *m_ibtop; }
    QDoubleSpinBox& ibleft() { return *m_ibleft; }
    QDoubleSpinBox& ibright() { return *m_ibright; }
    QDoubleSpinBox& ibbottom() { return *m_ibbottom; }

private:
    void applyMargins();

    BrowseViewController& m_bvc;
    QComboBox* m_pbPageSize = nullptr;
    QSpinBox* m_ibpageWidth = nullptr;
    QSpinBox* m_ibpageHeight = nullptr;
    QButtonGroup* m_ibMaxtrixHorV = nullptr;
    QDoubleSpinBox* m_ibtop = nullptr;
    QDoubleSpinBox* m_ibleft = nullptr;
    QDoubleSpinBox* m_ibright = nullptr;
    QDoubleSpinBox* m_ibbottom = nullptr;
};

}
