/*
 * Builds panel sliders and check boxes that call a given action, plus loaders that set them with
 * signals blocked so loading never echoes an action. Also implements LimitedField, a spin box that
 * explains refused keystrokes and sends Undo and Redo to a callback.
 */
#include "editor/PanelControls.h"

#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>

#include "canvas/CanvasEditor.h"

namespace montrelle {

QSlider* makePanelSlider(QWidget* parent, double minimum, double maximum, double scale, std::function<void(float)> action)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // Values become whole slider steps: minimum 0, maximum 1 and scale 100 give a range of 0 to
    // 100, and position 37 sends 0.37.
    slider->setRange(static_cast<int>(std::lround(minimum * scale)), static_cast<int>(std::lround(maximum * scale)));
    QObject::connect(slider, &QSlider::valueChanged, slider, [action = std::move(action), scale](int value) {
        action(static_cast<float>(value / scale));
    });
    return slider;
}

void loadSlider(QSlider* slider, double value, double scale)
{
    QSignalBlocker quiet(slider);
    // Rounded to the nearest step: 0.374 at scale 100 becomes 37.
    slider->setValue(static_cast<int>(std::lround(value * scale)));
}

void dragSlidersAsOneStep(QWidget* panel, CanvasEditor& editor)
{
    // findChildren sees only sliders that exist now, so this must be called after the panel's last
    // slider is made; the editor is held by reference and must outlive the sliders.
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

LimitedField::LimitedField(QWidget* parent, QString what, std::function<void(bool)> undoOrRedo)
    : QSpinBox(parent)
    , m_what(std::move(what))
    , m_undoOrRedo(std::move(undoOrRedo))
{
}

QString LimitedField::limitHint(const QString& typed) const
{
    return QStringLiteral("%1 go from %2 to %3, not %4.").arg(m_what).arg(minimum()).arg(maximum()).arg(typed);
}

QValidator::State LimitedField::validate(QString& input, int& pos) const
{
    // With what set to Page sides and a range of 1 to 99, typing 0 after 25 makes the base
    // validator answer Invalid for 250, and the hint reads Page sides go from 1 to 99, not 250; a
    // sign, a letter or an empty field shows no hint.
    QValidator::State state = QSpinBox::validate(input, pos);
    QString digits = input;
    digits.remove(suffix());
    bool allDigits = !digits.isEmpty();
    for (QChar c : digits)
        allDigits = allDigits && c.isDigit();
    if (state == QValidator::Invalid && allDigits)
        QToolTip::showText(mapToGlobal(rect().bottomLeft()), limitHint(digits), const_cast<LimitedField*>(this));
    return state;
}

namespace {

bool isUndoOrRedo(QKeyEvent* key)
{
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
}

}

bool LimitedField::event(QEvent* event)
{
    // The field's own editor takes Undo and Redo before any menu can: it is
    // asked first, and told here that the keys are its to have.
    if (event->type() == QEvent::ShortcutOverride && m_undoOrRedo && isUndoOrRedo(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key to keyPressEvent instead of a window
        // shortcut; without a callback the keys take their usual path.
        event->accept();
        return true;
    }
    return QSpinBox::event(event);
}

void LimitedField::keyPressEvent(QKeyEvent* event)
{
    if (!m_undoOrRedo || !isUndoOrRedo(event)) {
        QSpinBox::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key matching Undo sends true, otherwise Redo sends false, so the spin box's own text undo
    // never runs for these keys.
    m_undoOrRedo(event->matches(QKeySequence::Undo));
}

}
