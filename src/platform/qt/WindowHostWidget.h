#pragma once

#include <QTimer>
#include <QWidget>

#include "platform/gui/DraggingInfo.h"
#include "platform/gui/Event.h"

class QDropEvent;
class QMimeData;

namespace montrelle {

class Window;

// Shows a window's views in a Qt widget and turns Qt's input into our
// events: y flipped once here (ours grows upward), Ctrl as the Command key,
// and dropped file lists (text/uri-list) handed to the view under the
// pointer as paths. The window must outlive the widget.
class WindowHostWidget : public QWidget {
    Q_OBJECT
public:
    explicit WindowHostWidget(Window& window, QWidget* parent = nullptr);
    ~WindowHostWidget() override;

    Window& hostedWindow() const { return m_window; }

    QSize sizeHint() const override;

    // Translations, public so the translation rules can be checked alone.
    static uint32_t modifierFlags(Qt::KeyboardModifiers modifiers);
    static int keyCode(int qtKey);
    Point toWindow(QPointF widgetPoint) const;
    DraggingInfo draggingInfo(const QMimeData& mime, QPointF widgetPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void sendMouse(Event::Type type, const QMouseEvent& event);
    void sendKey(Event::Type type, const QKeyEvent& event);
    void applyCursor();
    // Asks Qt to paint again the parts of the window that changed.
    void updateDirtyParts();

    // Work of this turn of the event loop that a paint shares its time
    // with: a resize (with Qt's making of a new surface and painting of the
    // window's other widgets) or a paint before it.
    void noteTurnWork(double began);

    Window& m_window;
    QTimer m_nextFrame;
    // Due at once: while it waits, the event loop has not run its timers
    // since the work noted, begun at m_turnBegan.
    QTimer m_loopTurn;
    double m_turnBegan = 0;
    // Many changes in one turn of the event loop make one look at what
    // they touched.
    QTimer m_dirtyParts;
    double m_lastFrameTime = 0;
    // Whether the window's surface under this widget holds what the last
    // paints left there: not once the widget is shown, resized or moved.
    bool m_surfaceKept = false;
};

}
