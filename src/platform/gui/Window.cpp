/*
 * Routes the host's events into the view tree and keeps the window's own state for painting.
 * sendEvent fills in deltas and click counts, then sends key events to the first responder and
 * pointer events through deliverMouse. deliverMouse hit-tests presses and holds the pressed view
 * weakly as the capture for the drags and the release, while updateTracking works out which
 * tracking areas the pointer is inside. The key window is one static pointer shared by all
 * windows. Repaint requests only set a flag and call onNeedsDisplay, and display draws through
 * onDisplay or into a throwaway bitmap.
 */
#include "platform/gui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/BitmapContext.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"

namespace montrelle {

namespace {

// The one key window across all Window objects; it is a raw pointer, so the destructor and
// resignKeyWindow clear it only when it is this window.
Window* s_keyWindow = nullptr;

// A press further than this from the previous one starts a new click count.
constexpr double kClickDistance = 5;

// Only button presses start or extend a click count; releases and drags reuse the count of their
// press.
bool isPress(Event::Type t)
{
    return t == Event::Type::LeftMouseDown || t == Event::Type::RightMouseDown;
}

// Depth-first in subview order; a hidden view prunes its whole subtree, so none of its
// descendants' tracking areas are looked at.
void collectVisibleViews(View* view, std::vector<View*>& out)
{
    if (view->isHidden())
        return;
    out.push_back(view);
    for (const auto& sub : view->subviews())
        collectVisibleViews(sub.get(), out);
}

}

// Every window starts with an empty content view of the content size, so contentView() is non-null
// until setContentView is given null.
Window::Window(Size contentSize)
    : m_contentSize(contentSize)
{
    setContentView(std::make_shared<View>(Rect { { 0, 0 }, contentSize }));
}

Window::~Window()
{
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
    if (m_contentView)
        m_contentView->m_window = nullptr;
}

// The former content view is detached first. The new one is then taken out of any superview and
// given the whole content rectangle at the origin, e.g. {0,0,800,600} for an 800×600 window
// whatever its frame was. Null leaves no content view but still asks for a full repaint.
void Window::setContentView(std::shared_ptr<View> view)
{
    if (m_contentView)
        m_contentView->m_window = nullptr;
    m_contentView = std::move(view);
    if (m_contentView) {
        m_contentView->removeFromSuperview();
        m_contentView->m_window = this;
        m_contentView->setFrame({ { 0, 0 }, m_contentSize });
    }
    setNeedsDisplay();
}

void Window::setContentSize(Size size)
{
    // What a pixel cost was learnt on pictures kept at the former size:
    // a window resized has none that serves, and every layer is laid
    // scaled from its former picture until its own is made. Taken as
    // known, the first paint of a maximised page of a thousand photos was
    // thought to fit its time and held the window for a whole paint.
    if (size != m_contentSize)
        m_paintCosts.layersAtPixel = 0;
    m_contentSize = size;
    if (m_contentView)
        m_contentView->setFrame({ { 0, 0 }, size });
}

View* Window::hitTest(Point locationInWindow) const
{
    return m_contentView ? m_contentView->hitTest(locationInWindow) : nullptr;
}

View* Window::mouseCaptureView() const
{
    return m_capture.lock().get();
}

View* Window::firstResponder() const
{
    return m_firstResponder.lock().get();
}

// Returns true without asking anyone when the view already is first responder. A refusal from the
// current responder keeps it in place. Once it resigns, the slot is cleared before the new view is
// asked, so a view that refuses leaves no responder at all.
bool Window::makeFirstResponder(View* view)
{
    std::shared_ptr<View> current = m_firstResponder.lock();
    if (current.get() == view)
        return true;
    if (current && !current->resignFirstResponder())
        return false;
    m_firstResponder.reset();
    if (!view)
        return true;
    if (!view->acceptsFirstResponder() || !view->becomeFirstResponder())
        return false;
    // Held weakly: a responder that is removed and released simply stops receiving keys.
    m_firstResponder = view->weak_from_this();
    return true;
}

bool Window::isKeyWindow() const
{
    return s_keyWindow == this;
}

void Window::makeKeyWindow()
{
    s_keyWindow = this;
}

void Window::resignKeyWindow()
{
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
}

Window* Window::keyWindow()
{
    return s_keyWindow;
}

void Window::setCursor(const Cursor& cursor)
{
    // Replaces the top of the stack rather than pushing; an equal cursor does not fire
    // onCursorChange.
    if (m_cursors.back() == cursor)
        return;
    m_cursors.back() = cursor;
    if (onCursorChange)
        onCursorChange(cursor);
}

void Window::pushCursor(const Cursor& cursor)
{
    m_cursors.push_back(cursor);
    if (onCursorChange)
        onCursorChange(cursor);
}

void Window::popCursor()
{
    // The stack starts with the arrow and never drops below one entry, which lets currentCursor
    // and setCursor call back() unchecked.
    if (m_cursors.size() < 2)
        return;
    m_cursors.pop_back();
    if (onCursorChange)
        onCursorChange(m_cursors.back());
}

// The full-repaint flag is cleared by the renderer; layersChanged alone only notifies and leaves
// the renderer to find the dirty parts.
void Window::setNeedsDisplay()
{
    m_needsFullDisplay = true;
    layersChanged();
}

void Window::layersChanged()
{
    if (onNeedsDisplay)
        onNeedsDisplay();
}

void Window::keepDisplayingUntil(double time)
{
    // Only ever extends the deadline: an earlier time asked for later does not cut a longer one
    // short.
    m_displayUntil = std::max(m_displayUntil, time);
    setNeedsDisplay();
}

void Window::display()
{
    if (onDisplay) {
        onDisplay();
        return;
    }
    // Rounded up, so a width of 100.5 gets a 101-pixel bitmap; the drawing only makes each visible
    // view's drawRect run, and the bitmap is then dropped.
    int w = int(std::ceil(m_contentSize.width));
    int h = int(std::ceil(m_contentSize.height));
    if (w <= 0 || h <= 0)
        return;
    BitmapContext scratch(w, h);
    ViewRenderer::drawWindow(*this, scratch);
}

// A press extends the count only when it is the same button, within kClickDistance of the last
// press and no more than doubleClickInterval after it; an earlier timestamp restarts it. With the
// 0.4 s default, presses at 1.00 s and 1.30 s 3 points apart give 2, and a third at 1.75 s gives
// 1, since 0.45 s passed since the second.
void Window::countClicks(Event& event)
{
    Point p = event.locationInWindow();
    bool near = std::hypot(p.x - m_lastPressLocation.x, p.y - m_lastPressLocation.y) <= kClickDistance;
    bool soon = event.timestamp() - m_lastPressTime <= m_doubleClickInterval && event.timestamp() >= m_lastPressTime;
    if (m_clickCount > 0 && near && soon && event.type() == m_lastPressType)
        ++m_clickCount;
    else
        m_clickCount = 1;
    m_lastPressTime = event.timestamp();
    m_lastPressLocation = p;
    m_lastPressType = event.type();
    event.setClickCount(m_clickCount);
}

void Window::sendEvent(Event event)
{
    event.setWindow(this);
    // Compared on the modifier bits alone, so changes in other flag bits raise no FlagsChanged.
    bool flagsChanged = (event.modifierFlags() & Event::ModifierMask) != (m_modifierFlags & Event::ModifierMask);
    m_modifierFlags = event.modifierFlags();

    // Key events skip the delta and click state and hit-testing; with no first responder they are
    // dropped, and any key type other than down or up arrives as flagsChanged.
    if (event.isKeyEvent()) {
        // Held, so a handler may take the view out of the tree (Delete does).
        std::shared_ptr<View> target = m_firstResponder.lock();
        if (!target)
            return;
        switch (event.type()) {
        case Event::Type::KeyDown:
            target->keyDown(event);
            break;
        case Event::Type::KeyUp:
            target->keyUp(event);
            break;
        default:
            target->flagsChanged(event);
            break;
        }
        return;
    }

    if (event.type() == Event::Type::MouseEntered || event.type() == Event::Type::MouseExited) {
        // The pointer entered or left the whole window: only tracking areas care.
        updateTracking(event);
        return;
    }

    Point p = event.locationInWindow();
    if (event.type() == Event::Type::ScrollWheel) {
        // Its deltas are the wheel's, as the host reported them.
        deliverMouse(event);
        return;
    }
    // The first positioned event has no predecessor and keeps the delta it came with. From (10,20)
    // to (13,15) the delta is (3,5).
    if (m_hasLastLocation)
        // The platform's deltaY grows downward while our y grows upward.
        event.setDelta(p.x - m_lastLocation.x, m_lastLocation.y - p.y);
    m_hasLastLocation = true;
    m_lastLocation = p;

    // Releases and drags carry the count of the press that began them, so the mouseUp of a
    // double-click also reads 2.
    if (isPress(event.type()))
        countClicks(event);
    else if (event.type() == Event::Type::LeftMouseUp || event.type() == Event::Type::RightMouseUp
        || event.type() == Event::Type::LeftMouseDragged || event.type() == Event::Type::RightMouseDragged)
        event.setClickCount(m_clickCount);

    // When the modifiers differ from the last event's, the first responder gets a synthesized
    // FlagsChanged before the mouse event is delivered.
    if (flagsChanged) {
        if (std::shared_ptr<View> responder = m_firstResponder.lock())
            responder->flagsChanged(Event::key(Event::Type::FlagsChanged, Event::UnknownKeyCode, {}, event.modifierFlags(), event.timestamp()));
    }
    deliverMouse(event);
}

void Window::deliverMouse(const Event& event)
{
    switch (event.type()) {
    case Event::Type::LeftMouseDown:
    case Event::Type::RightMouseDown: {
        // The capture is dropped before the target is checked, so a press on empty space leaves no
        // view holding the mouse. The target is held across its handlers, which may take it out of
        // the tree. It becomes first responder only if it accepts, and a refusal still lets the
        // press reach it.
        View* target = hitTest(event.locationInWindow());
        m_capture.reset();
        if (!target)
            return;
        std::shared_ptr<View> keep = target->shared_from_this();
        m_capture = keep;
        m_captureIsRight = event.type() == Event::Type::RightMouseDown;
        if (target->acceptsFirstResponder())
            makeFirstResponder(target);
        if (m_captureIsRight)
            target->rightMouseDown(event);
        else
            target->mouseDown(event);
        return;
    }
    case Event::Type::LeftMouseDragged:
    case Event::Type::RightMouseDragged:
        // Tracking is updated before the drag is delivered; only areas marked
        // EnabledDuringMouseDrag take part.
        updateTracking(event);
        deliverToCapture(event);
        return;
    case Event::Type::LeftMouseUp:
    case Event::Type::RightMouseUp:
        deliverToCapture(event);
        m_capture.reset();
        // Areas crossed during the drag report their entry or exit now.
        updateTracking(event);
        return;
    case Event::Type::MouseMoved:
        updateTracking(event);
        return;
    case Event::Type::ScrollWheel:
        // Scrolls go to the view under the pointer, not to the capture, even during a drag.
        if (View* target = hitTest(event.locationInWindow())) {
            std::shared_ptr<View> keep = target->shared_from_this();
            target->scrollWheel(event);
        }
        return;
    default:
        return;
    }
}

// When the captured view has been released meanwhile, the event is dropped.
void Window::deliverToCapture(const Event& event)
{
    std::shared_ptr<View> target = m_capture.lock();
    if (!target)
        return;
    switch (event.type()) {
    case Event::Type::LeftMouseDragged:
        target->mouseDragged(event);
        break;
    case Event::Type::RightMouseDragged:
        target->rightMouseDragged(event);
        break;
    case Event::Type::LeftMouseUp:
        target->mouseUp(event);
        break;
    case Event::Type::RightMouseUp:
        target->rightMouseUp(event);
        break;
    default:
        break;
    }
}

// Each area's m_inside holds its last known state, and a change queues an entry or exit for its
// owner when the area asks for them. An area is inside only when one of its activity options holds
// and the pointer, in the view's coordinates, lies in its rect or the view's visible rect. A
// MouseExited from the window forces every area outside, so each one that was inside reports an
// exit. Areas skipped during a drag keep their state until the release.
void Window::updateTracking(const Event& event)
{
    if (!m_contentView)
        return;
    bool dragging = event.type() == Event::Type::LeftMouseDragged || event.type() == Event::Type::RightMouseDragged;
    bool leftWindow = event.type() == Event::Type::MouseExited;

    struct Delivery {
        std::shared_ptr<View> owner;
        std::shared_ptr<TrackingArea> area;
        Event::Type type;
    };
    std::vector<Delivery> deliveries;
    std::vector<View*> views;
    collectVisibleViews(m_contentView.get(), views);
    for (View* view : views) {
        for (const auto& area : view->trackingAreas()) {
            uint32_t o = area->options();
            if (dragging && !(o & TrackingArea::EnabledDuringMouseDrag))
                continue;
            bool active = (o & TrackingArea::ActiveAlways) || (o & TrackingArea::ActiveInActiveApp)
                || ((o & TrackingArea::ActiveInKeyWindow) && isKeyWindow())
                || ((o & TrackingArea::ActiveWhenFirstResponder) && firstResponder() == view);
            Rect rect = (o & TrackingArea::InVisibleRect) ? view->visibleRect() : area->rect();
            bool inside = active && !leftWindow && rect.contains(view->convertPointFromView(event.locationInWindow(), nullptr));
            std::shared_ptr<View> owner = area->owner();
            if (!owner)
                continue;
            if (inside != area->m_inside && (o & TrackingArea::MouseEnteredAndExited))
                deliveries.push_back({ owner, area, inside ? Event::Type::MouseEntered : Event::Type::MouseExited });
            area->m_inside = inside;
            if (inside && !dragging && event.type() == Event::Type::MouseMoved && (o & TrackingArea::MouseMoved))
                deliveries.push_back({ owner, area, Event::Type::MouseMoved });
        }
    }
    // Delivered after the walk: handlers may change the tree.
    for (const Delivery& d : deliveries) {
        // Each delivery is the original event retyped and tagged with its area, so handlers see
        // the real location and modifiers.
        Event e = event.withType(d.type);
        e.setTrackingArea(d.area.get());
        if (d.type == Event::Type::MouseEntered)
            d.owner->mouseEntered(e);
        else if (d.type == Event::Type::MouseExited)
            d.owner->mouseExited(e);
        else
            d.owner->mouseMoved(e);
    }
}

// Walks from the deepest view under the pointer up through its superviews, so an outer view takes
// drags its subviews decline.
View* Window::dropTarget(const DraggingInfo& info) const
{
    for (View* v = hitTest(info.draggingLocation); v; v = v->superview())
        if (v->acceptsDrag(info))
            return v;
    return nullptr;
}

bool Window::draggingUpdated(const DraggingInfo& info)
{
    View* target = dropTarget(info);
    return target && target->draggingEntered(info);
}

bool Window::performDragOperation(const DraggingInfo& info)
{
    View* target = dropTarget(info);
    if (!target)
        return false;
    std::shared_ptr<View> keep = target->shared_from_this();
    return target->performDragOperation(info);
}

}
