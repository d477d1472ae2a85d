#include "platform/qt/WindowHostWidget.h"

#include <QBackingStore>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QStyleHints>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <limits>

#include "platform/core/Clock.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"
#include "platform/qt/EventLoopTasks.h"
#include "platform/qt/PainterContext.h"
#include "platform/qt/QtConversions.h"

namespace montrelle {

namespace {

// A paint begun this soon after a slice ended came straight after it,
// with only what changed gathered and arrived pictures handed over between
// them (on a page of 20,000 items, ten milliseconds and more).
constexpr double kStraightAfterSlice = 0.025;
// What a paint after a long slice still has: the page moves on.
constexpr double kLeastTimePerPaint = 0.015;

}

WindowHostWidget::WindowHostWidget(Window& window, QWidget* parent)
    : QWidget(parent)
    , m_window(window)
{
    setMouseTracking(true);
    setAcceptDrops(true);
    m_nextFrame.setSingleShot(true);
    m_nextFrame.setInterval(15);
    connect(&m_nextFrame, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setFocusPolicy(Qt::StrongFocus);
    Size size = window.contentSize();
    resize(int(size.width), int(size.height));
    if (auto* hints = QGuiApplication::styleHints())
        m_window.setDoubleClickInterval(hints->mouseDoubleClickInterval() / 1000.0);
    // A page of thousands of items, opened, resized or zoomed, needs a
    // new picture of every item: all made in one paint, they would hold
    // the event loop for as long as they take. The frames that follow make
    // the rest, each of them as short.
    m_window.setPictureTimePerPaint(0.008);
    // Past this a paint leaves the rest of its area to the next frames: a
    // hold of the event loop under fifty milliseconds goes unnoticed, the
    // turn that paints also collects what changed and hands over arrived
    // pictures, and a band begun within the time may end a walk past it.
    m_window.setTimePerPaint(0.035);
    // The parts a paint leaves to the next frames keep what they showed
    // until then: cleared by Qt first, a page being painted a band at a
    // time went blank below the bands for a second. The renderer lays the
    // widget's background under each part it paints instead.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QColor ground = palette().color(backgroundRole());
    m_window.setGround(Color::rgb(ground.redF(), ground.greenF(), ground.blueF(), ground.alphaF()));
    m_loopTurn.setSingleShot(true);
    m_loopTurn.setInterval(0);
    m_dirtyParts.setSingleShot(true);
    m_dirtyParts.setInterval(0);
    connect(&m_dirtyParts, &QTimer::timeout, this, &WindowHostWidget::updateDirtyParts);
    m_window.onNeedsDisplay = [this] {
        if (!m_dirtyParts.isActive())
            m_dirtyParts.start();
    };
    m_window.onDisplay = [this] {
        QWindow* handle = this->window()->windowHandle();
        if (isVisible() && handle && handle->isExposed()) {
            repaint();
        } else {
            // Drawing has effects views rely on, shown on screen or not.
            QImage scratch(this->size(), QImage::Format_ARGB32_Premultiplied);
            render(&scratch);
        }
    };
    m_window.onCursorChange = [this](const Cursor&) { applyCursor(); };
}

WindowHostWidget::~WindowHostWidget()
{
    m_window.onNeedsDisplay = nullptr;
    m_window.onDisplay = nullptr;
    m_window.onCursorChange = nullptr;
    m_window.resignKeyWindow();
}

QSize WindowHostWidget::sizeHint() const
{
    Size size = m_window.contentSize();
    return { int(size.width), int(size.height) };
}

uint32_t WindowHostWidget::modifierFlags(Qt::KeyboardModifiers modifiers)
{
    uint32_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= Event::ShiftKey;
    // Ctrl does on Linux what Command does elsewhere; the Super key stands
    // in for the other Control.
    if (modifiers & Qt::ControlModifier)
        flags |= Event::CommandKey;
    if (modifiers & Qt::MetaModifier)
        flags |= Event::ControlKey;
    if (modifiers & Qt::AltModifier)
        flags |= Event::OptionKey;
    return flags;
}

int WindowHostWidget::keyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backspace:
        return Event::DeleteKeyCode;
    case Qt::Key_Delete:
        return Event::ForwardDeleteKeyCode;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Event::ReturnKeyCode;
    case Qt::Key_Escape:
        return Event::EscapeKeyCode;
    case Qt::Key_Tab:
        return Event::TabKeyCode;
    case Qt::Key_Left:
        return Event::LeftArrowKeyCode;
    case Qt::Key_Right:
        return Event::RightArrowKeyCode;
    case Qt::Key_Down:
        return Event::DownArrowKeyCode;
    case Qt::Key_Up:
        return Event::UpArrowKeyCode;
    default:
        return Event::UnknownKeyCode;
    }
}

Point WindowHostWidget::toWindow(QPointF widgetPoint) const
{
    // The one flip between Qt's y-down widgets and our y-up windows.
    return { widgetPoint.x(), height() - widgetPoint.y() };
}

DraggingInfo WindowHostWidget::draggingInfo(const QMimeData& mime, QPointF widgetPoint) const
{
    DraggingInfo info;
    info.draggingLocation = toWindow(widgetPoint);
    if (mime.hasUrls()) {
        for (const QUrl& url : mime.urls())
            if (url.isLocalFile())
                info.filenames.push_back(url.toLocalFile().toStdString());
        if (!info.filenames.empty())
            info.types.emplace_back(DraggingInfo::FilenamesType);
    }
    if (mime.hasColor()) {
        QColor c = qvariant_cast<QColor>(mime.colorData()).toRgb();
        info.color = Color::rgb(c.redF(), c.greenF(), c.blueF(), c.alphaF());
        info.types.emplace_back(DraggingInfo::ColorType);
    }
    return info;
}

void WindowHostWidget::updateDirtyParts()
{
    for (const Rect& r : ViewRenderer::dirtyRects(m_window)) {
        // Our y grows upward.
        QRectF area(r.x(), height() - r.maxY(), r.width(), r.height());
        update(area.toAlignedRect());
    }
}

void WindowHostWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    PainterContext context(painter, rect());
    // Photos decode off the event loop; each that arrives paints again.
    context.setImageArrival([widget = QPointer<WindowHostWidget>(this)] {
        if (widget)
            widget->update();
    });
    // Read before drawing: a frame drawn mid-glide needs one after it even
    // when the drawing itself outlasted the glide (a busy machine), or the
    // items would stay where that frame showed them.
    double now = Clock::now();
    // Qt clips the painter to the parts asked for; the renderer also skips
    // what lies wholly outside them.
    std::vector<Rect> parts;
    for (const QRect& part : event->region())
        parts.push_back({ double(part.x()), double(height() - part.y() - part.height()), double(part.width()), double(part.height()) });
    // Painted into anything but the window's own surface (a grab for a
    // transition between views, a render), the window is shown whole at
    // once: there is no next frame there for the parts a paint leaves.
    QBackingStore* store = backingStore();
    bool onScreen = store && painter.paintEngine() && painter.paintEngine()->paintDevice() == store->paintDevice();
    double timePerPaint = m_window.timePerPaint();
    if (!onScreen)
        m_window.setTimePerPaint(std::numeric_limits<double>::infinity());
    // A paint straight after a slice of long work (a page being built)
    // holds the event loop with it, its timers and what a user does
    // waiting for both: the two share the paint's time.
    SliceRun slice = lastSliceRun();
    if (onScreen && now >= slice.ended && now - slice.ended < kStraightAfterSlice)
        m_window.setTimePerPaint(std::max(kLeastTimePerPaint, timePerPaint - (now - slice.began)));
    // So does one in the turn of a resize or of another paint (Qt sends an
    // exposure and an update request in one turn, each repainting a window
    // just maximised): the first is what the window's time covers. What
    // is left may be nothing, and the paint then lays its first band only.
    if (onScreen && m_loopTurn.isActive())
        m_window.setTimePerPaint(std::min(m_window.timePerPaint(), std::max(0.0, timePerPaint - (now - m_turnBegan))));
    // A surface made anew holds nothing yet: the parts a paint leaves to
    // the next frames show the widget's background meanwhile, as Qt clears
    // it, never whatever the new memory holds.
    if (onScreen && !m_surfaceKept) {
        painter.fillRect(rect(), palette().color(backgroundRole()));
        m_surfaceKept = true;
    }
    ViewRenderer::drawWindow(m_window, context, parts);
    m_window.setTimePerPaint(timePerPaint);
    if (onScreen)
        noteTurnWork(now);
    // Items gliding to their places: the next frame comes from a timer of
    // the event loop, so input is handled between frames.
    // A clock that stands still (a test's) would paint the same frame
    // forever.
    if (m_window.displayUntil() > now && now != m_lastFrameTime && !m_nextFrame.isActive())
        m_nextFrame.start();
    m_lastFrameTime = now;
}

void WindowHostWidget::noteTurnWork(double began)
{
    if (m_loopTurn.isActive()) {
        m_turnBegan = std::min(m_turnBegan, began);
        return;
    }
    m_turnBegan = began;
    m_loopTurn.start();
}

void WindowHostWidget::moveEvent(QMoveEvent*)
{
    m_surfaceKept = false;
}

void WindowHostWidget::resizeEvent(QResizeEvent*)
{
    // Qt's own work in the turn of a resize (a surface made for the new
    // size, each widget of the window laid out and painted, all of it
    // flushed) takes about the window's time alone: 40 to 50 ms for a
    // window maximised on a busy machine. A paint in it lays its first
    // band only.
    noteTurnWork(Clock::now() - m_window.timePerPaint());
    m_surfaceKept = false;
    m_window.setContentSize({ double(width()), double(height()) });
}

void WindowHostWidget::sendMouse(Event::Type type, const QMouseEvent& event)
{
    m_window.sendEvent(Event::mouse(type, toWindow(event.position()), modifierFlags(event.modifiers()), event.timestamp() / 1000.0));
}

void WindowHostWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        sendMouse(Event::Type::LeftMouseDown, *event);
    else if (event->button() == Qt::RightButton)
        sendMouse(Event::Type::RightMouseDown, *event);
    else
        return QWidget::mousePressEvent(event);
    event->accept();
}

void WindowHostWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt replaces the second press with this; the window counts clicks itself.
    mousePressEvent(event);
}

void WindowHostWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        sendMouse(Event::Type::LeftMouseUp, *event);
    else if (event->button() == Qt::RightButton)
        sendMouse(Event::Type::RightMouseUp, *event);
    else
        return QWidget::mouseReleaseEvent(event);
    event->accept();
}

void WindowHostWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        sendMouse(Event::Type::LeftMouseDragged, *event);
    else if (event->buttons() & Qt::RightButton)
        sendMouse(Event::Type::RightMouseDragged, *event);
    else
        sendMouse(Event::Type::MouseMoved, *event);
    event->accept();
}

void WindowHostWidget::wheelEvent(QWheelEvent* event)
{
    Event e = Event::mouse(Event::Type::ScrollWheel, toWindow(event->position()), modifierFlags(event->modifiers()), event->timestamp() / 1000.0);
    // In lines, positive when the wheel turns away from the user (upward).
    QPoint steps = event->angleDelta();
    e.setDelta(steps.x() / 120.0, steps.y() / 120.0);
    m_window.sendEvent(e);
    event->accept();
}

// The modifier bit a key is, or 0 for other keys.
static uint32_t modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Event::ShiftKey;
    case Qt::Key_Control:
        return Event::CommandKey;
    case Qt::Key_Meta:
        return Event::ControlKey;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Event::OptionKey;
    default:
        return 0;
    }
}

void WindowHostWidget::sendKey(Event::Type type, const QKeyEvent& event)
{
    uint32_t flags = modifierFlags(event.modifiers());
    if (uint32_t own = modifierOfKey(event.key())) {
        // Window systems differ on whether a modifier's own press or release
        // is already in the state they report with it: say it plainly.
        type = Event::Type::FlagsChanged;
        flags = event.type() == QEvent::KeyPress ? (flags | own) : (flags & ~own);
    }
    Event e = Event::key(type, keyCode(event.key()), event.text().toStdString(), flags, event.timestamp() / 1000.0);
    e.setRepeat(event.isAutoRepeat());
    m_window.sendEvent(e);
}

void WindowHostWidget::keyPressEvent(QKeyEvent* event)
{
    sendKey(Event::Type::KeyDown, *event);
    event->accept();
}

void WindowHostWidget::keyReleaseEvent(QKeyEvent* event)
{
    sendKey(Event::Type::KeyUp, *event);
    event->accept();
}

void WindowHostWidget::enterEvent(QEnterEvent* event)
{
    m_window.sendEvent(Event::mouse(Event::Type::MouseEntered, toWindow(event->position()), modifierFlags(event->modifiers())));
}

void WindowHostWidget::leaveEvent(QEvent*)
{
    m_window.sendEvent(Event::mouse(Event::Type::MouseExited, { -1, -1 }, m_window.currentModifierFlags()));
}

// Not QWidget's own handlers: they repaint the whole widget for a focus
// frame the page never draws, and a large page painted again each time the
// window was activated held it for the length of a whole paint. Whatever
// looks different once the window is key marks itself to be drawn again.
void WindowHostWidget::focusInEvent(QFocusEvent*)
{
    m_window.makeKeyWindow();
}

void WindowHostWidget::focusOutEvent(QFocusEvent* event)
{
    // The window stays key while the focus moves to a control beside the
    // page or to a popup, as the platform's key window does: only another
    // window taking the activation ends it (changeEvent).
    if (event->reason() == Qt::ActiveWindowFocusReason && !isActiveWindow())
        m_window.resignKeyWindow();
}

void WindowHostWidget::changeEvent(QEvent* event)
{
    // Key with its top-level window, whichever of its widgets has the focus:
    // the page's tracking areas work right after a control beside it was
    // used.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            m_window.makeKeyWindow();
        else
            m_window.resignKeyWindow();
    }
    QWidget::changeEvent(event);
}

void WindowHostWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // A refused enter is the last event Qt sends for that drag, and a real
    // drag enters over the page's margin, never over a slot: take every drag
    // of something a view may take (local files, a colour) here and let each
    // move decide whether it can land.
    DraggingInfo info = draggingInfo(*event->mimeData(), event->position());
    bool accepted = m_window.draggingUpdated(info);
    if (accepted || !info.types.empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void WindowHostWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_window.draggingUpdated(draggingInfo(*event->mimeData(), event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WindowHostWidget::dropEvent(QDropEvent* event)
{
    if (m_window.performDragOperation(draggingInfo(*event->mimeData(), event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WindowHostWidget::applyCursor()
{
    const Cursor& cursor = m_window.currentCursor();
    switch (cursor.shape()) {
    case Cursor::Shape::Arrow:
        setCursor(Qt::ArrowCursor);
        break;
    case Cursor::Shape::OpenHand:
        setCursor(Qt::OpenHandCursor);
        break;
    case Cursor::Shape::ClosedHand:
        setCursor(Qt::ClosedHandCursor);
        break;
    case Cursor::Shape::DragCopy:
        setCursor(Qt::DragCopyCursor);
        break;
    case Cursor::Shape::PointingHand:
        setCursor(Qt::PointingHandCursor);
        break;
    case Cursor::Shape::IBeam:
        setCursor(Qt::IBeamCursor);
        break;
    case Cursor::Shape::Crosshair:
        setCursor(Qt::CrossCursor);
        break;
    case Cursor::Shape::ResizeLeftRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case Cursor::Shape::ResizeUpDown:
        setCursor(Qt::SizeVerCursor);
        break;
    case Cursor::Shape::Picture: {
        QPixmap picture(QString::fromStdString(cursor.picturePath()));
        if (picture.isNull())
            setCursor(Qt::ArrowCursor); // a missing picture must not leave a stale cursor
        else
            setCursor(QCursor(picture, int(cursor.hotSpot().x), int(cursor.hotSpot().y)));
        break;
    }
    }
}

}
