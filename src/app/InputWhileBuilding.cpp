/*
 * Watches every event the application dispatches and, on the first press, key, wheel, context menu
 * or drag aimed at a widget in the given window, runs the finishing task once; the event is never
 * stopped.
 */
#include "app/InputWhileBuilding.h"

#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace montrelle {

InputWhileBuilding::InputWhileBuilding(QWidget* window, std::function<void()> finish)
    : m_window(window)
    , m_finish(std::move(finish))
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool InputWhileBuilding::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        // m_finish is emptied before it runs, so any later event, including one raised while
        // finishing, finds it empty and the task runs only once.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == m_window && m_finish)
            std::exchange(m_finish, {})();
        break;
    default:
        break;
    }
    return false;
}

}
