#pragma once

#include <QDialog>

#include "editor/BrowseViewController.h"

class QButtonGroup;
class QCheckBox;
class QSlider;

namespace montrelle {

class ColorWell;

// The background panel: transparency, what fills the page (a gradient, a
// plain colour or a picture), the colours, the gradient's kind and angle,
// and the picture chooser.
class BackGroundController : public QDialog, public SettingsPanel {
public:
    explicit BackGroundController(BrowseViewController& bvc, QWidget* parent = nullptr);

    void showPanel() override;
    void load();

    QCheckBox& ibtransparence() { return *m_ibtransparence; }
    // Rows: 0 gradient, 1 plain colour, 2 picture.
    QButtonGroup& ibmatrix() { return *m_ibmatrix; }
    ColorWell& ibnormalcolorwell() { return *m_ibnormalcolorwell; }
    QCheckBox& ibgradient() { return *m_ibgradient; }
    ColorWell& ibbegincolorwell() { return *m_ibbegincolorwell; }
    ColorWell& ibendcolorwell() { return *m_ibendcolorwell; }
    QCheckBox& iblinear() { return *m_iblinear; }
    QSlider& ibsliderlinear() { return *m_ibsliderlinear; }

private:
    BrowseViewController& m_bvc;
    QCheckBox* m_ibtransparence = nullptr;
    QButtonGroup* m_ibmatrix = nullptr;
    ColorWell* m_ibnormalcolorwell = nullptr;
    QCheckBox* m_ibgradient = nullptr;
    ColorWell* m_ibbegincolorwell = nullptr;
    ColorWell* m_ibendcolorwell = nullptr;
    QCheckBox* m_iblinear = nullptr;
    QSlider* m_ibsliderlinear = nullptr;
};

}
