#pragma once

#include <QDialog>

#include "editor/BrowseViewController.h"

class QSlider;

namespace montrelle {

// The image-box panel: the size, rotation and opacity of the selected items
// and of the photos inside them.
class ImagesBox : public QDialog, public SettingsPanel {
public:
    // Slider steps: factors and opacities in hundredths, angles in tenths.
    static constexpr double kFactorSteps = 100;
    static constexpr double kAngleSteps = 10;

    explicit ImagesBox(BrowseViewController& bvc, QWidget* parent = nullptr);

    void showPanel() override;
    void load();

    QSlider& shapeSize() { return *m_shapeSize; }
    QSlider& shapeRotation() { return *m_shapeRotation; }
    QSlider& shapeAlpha() { return *m_shapeAlpha; }
    QSlider& imageSize() { return *m_imageSize; }
    QSlider& imageRotation() { return *m_imageRotation; }
    QSlider& imageAlpha() { return *m_imageAlpha; }

private:
    BrowseViewController& m_bvc;
    QSlider* m_shapeSize = nullptr;
    QSlider* m_shapeRotation = nullptr;
    QSlider* m_shapeAlpha = nullptr;
    QSlider* m_imageSize = nullptr;
    QSlider* m_imageRotation = nullptr;
    QSlider* m_imageAlpha = nullptr;
};

}
