#pragma once

#include <QDialog>

#include "editor/BrowseViewController.h"

class QCheckBox;
class QSlider;

namespace montrelle {

class ColorWell;

// The frame panel: the photos' border (on, width, colour), their shadow
// (on, offsets, opacity, blur) and the spacing between photos.
class FrameController : public QDialog, public SettingsPanel {
public:
    explicit FrameController(BrowseViewController& bvc, QWidget* parent = nullptr);

    void showPanel() override;
    // Fills the controls from the page.
    void load();

    QCheckBox& checkBorder() { return *m_checkBorder; }
    QSlider& sliderBorder() { return *m_sliderBorder; }
    ColorWell& bordercolor() { return *m_bordercolor; }
    QCheckBox& checkShadow() { return *m_checkShadow; }
    QSlider& sliderox() { return *m_sliderox; }
    QSlider& slideroy() { return *m_slideroy; }
    QSlider& slideropacity() { return *m_slideropacity; }
    QSlider& sliderblur() { return *m_sliderblur; }
    QSlider& sliderSpace() { return *m_sliderSpace; }

private:
    BrowseViewController& m_bvc;
    QCheckBox* m_checkBorder = nullptr;
    QSlider* m_sliderBorder = nullptr;
    ColorWell* m_bordercolor = nullptr;
    QCheckBox* m_checkShadow = nullptr;
    QSlider* m_sliderox = nullptr;
    QSlider* m_slideroy = nullptr;
    QSlider* m_slideropacity = nullptr;
    QSlider* m_sliderblur = nullptr;
    QSlider* m_sliderSpace = nullptr;
};

}
