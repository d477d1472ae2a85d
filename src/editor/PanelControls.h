#pragma once

#include <functional>

#include <QSpinBox>
#include <QString>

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

// A whole-number field of the panels that says so when a typed key would
// take it past its range, where a plain spin box drops the key without a
// word ("25" read as "2"): `what` names the value in the hint ("Rows and
// columns", "A page side"). Undo and Redo typed in it are the page's, not
// the field's own: the field then shows the page's value again, so that
// the two never disagree.
class LimitedField : public QSpinBox {
public:
    // `undoOrRedo(true)` undoes the page's last step, false redoes it.
    LimitedField(QWidget* parent, QString what, std::function<void(bool undo)> undoOrRedo);
    // What the hint says for a refused value.
    QString limitHint(const QString& typed) const;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_what;
    std::function<void(bool)> m_undoOrRedo;
};

}
