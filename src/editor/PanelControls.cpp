#include "editor/PanelControls.h"

#include <cmath>

#include <QCheckBox>
#include <QSignalBlocker>
#include <QSlider>

#include "canvas/CanvasEditor.h"

namespace montrelle {

QSlider* makePanelSlider(QWidget* parent, double minimum, double maximum, double scale, std::function<void(float)> action)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(static_cast<int>(std::lround(minimum * scale)), static_cast<int>(std::lround(maximum * scale)));
    QObject::connect(slider, &QSlider::valueChanged, slider, [action = std::move(action), scale](int value) {
        action(static_cast<float>(value / scale));
    });
    return slider;
}

void loadSlider(QSlider* slider, double value, double scale)
{
    QSignalBlocker quiet(slider);
    slider->setValue(static_cast<int>(std::lround(value * scale)));
}

void dragSlidersAsOneStep(QWidget* panel, CanvasEditor& editor)
{
    for (QSlider* slider : panel->findChildren<QSlider*>()) {
        QObject::connect(slider, &QSlider::sliderPressed, slider, [&editor] { editor.beginUndoableEdit(); });
        // Named by the command the slider sends.
        QObject::connect(slider, &QSlider::sliderReleased, slider, [&editor] { editor.endUndoableEdit({}); });
    }
}

QCheckBox* makePanelCheckBox(QWidget* parent, const char* title, std::function<void(bool)> action)
{
    auto* box = new QCheckBox(QString::fromUtf8(title), parent);
    QObject::connect(box, &QCheckBox::toggled, box, [action = std::move(action)](bool on) { action(on); });
    return box;
}

void loadCheckBox(QCheckBox* box, bool on)
{
    QSignalBlocker quiet(box);
    box->setChecked(on);
}

}
