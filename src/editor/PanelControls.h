#pragma once

#include <functional>

class QCheckBox;
class QSlider;
class QWidget;

namespace montrelle {

class CanvasEditor;

// The sliders and check boxes of the settings panels and the editing pane:
// a slider moves in steps of 1/scale between the two values and sends the
// value it shows; loading a value into a control sends nothing.
QSlider* makePanelSlider(QWidget* parent, double minimum, double maximum, double scale, std::function<void(float)> action);
void loadSlider(QSlider* slider, double value, double scale);
// Every slider of the panel, from press to release, changes the page as one
// undo step; a value set without a drag (keys, a click on the groove) is a
// step of its own.
void dragSlidersAsOneStep(QWidget* panel, CanvasEditor& editor);
QCheckBox* makePanelCheckBox(QWidget* parent, const char* title, std::function<void(bool)> action);
void loadCheckBox(QCheckBox* box, bool on);

}
