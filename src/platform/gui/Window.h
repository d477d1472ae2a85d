#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/DraggingInfo.h"
#include "platform/gui/Event.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class UndoManager;
class View;

// Holds a tree of views and routes the host's events to them: a press goes
// to the view under the pointer, which keeps the drags and the release
// until the button comes up; keys go to the first responder; pointer moves
// go to the owners of tracking areas they cross. It counts clicks and
// works out the deltas, so the host only reports where and when.
class Window {
public:
    explicit Window(Size contentSize = { 0, 0 });
    ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    View* contentView() const { return m_contentView.get(); }
    // The content view's frame becomes the window's content rectangle.
    void setContentView(std::shared_ptr<View> view);
    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);

    // Fills in the window, click count and deltas, then delivers.
    void sendEvent(Event event);

    View* firstResponder() const;
    // Asks the current responder to resign and the view to become first
    // responder; null makes the window itself the responder. False when
    // either refuses.
    bool makeFirstResponder(View* view);

    // Only one window is key at a time.
    bool isKeyWindow() const;
    void makeKeyWindow();
    void resignKeyWindow();
    static Window* keyWindow();

    // The modifiers held as last reported by any event.
    uint32_t currentModifierFlags() const { return m_modifierFlags; }

    // Presses closer than this in time and distance count as one more click.
    void setDoubleClickInterval(double seconds) { m_doubleClickInterval = seconds; }
    double doubleClickInterval() const { return m_doubleClickInterval; }

    // Cursors: a stack whose top is shown.
    const Cursor& currentCursor() const { return m_cursors.back(); }
    void setCursor(const Cursor& cursor);
    void pushCursor(const Cursor& cursor);
    // The bottom cursor is never popped.
    void popCursor();
    std::function<void(const Cursor&)> onCursorChange;

    // Drags from outside: true when a view under the location takes them.
    bool draggingUpdated(const DraggingInfo& info);
    bool performDragOperation(const DraggingInfo& info);

    // The undo manager the window's views register their undoable changes
    // with; none until the application gives the window one.
    UndoManager* undoManager() const { return m_undoManager.get(); }
    void setUndoManager(std::shared_ptr<UndoManager> manager) { m_undoManager = std::move(manager); }

    // Repaint requests from the views reach the host through this. The
    // whole window is painted again; a change of a layer (a view's drawing
    // among them) asks only for the parts it touched (see
    // ViewRenderer::dirtyRects).
    void setNeedsDisplay();
    void layersChanged();
    // Whether everything is to be painted again; the renderer clears it as
    // it works out what to paint.
    bool needsFullDisplay() const { return m_needsFullDisplay; }
    void clearNeedsFullDisplay() { m_needsFullDisplay = false; }
    // Something on screen moves by itself until that time (Clock seconds):
    // the host keeps painting frames until then.
    void keepDisplayingUntil(double time);
    double displayUntil() const { return m_displayUntil; }
    // How long one paint may spend making the pictures of layers that
    // rasterize (Clock seconds); the layers left are painted on the frames
    // that follow. Unlimited unless the host sets it: a window painted
    // apart from a screen is painted whole each time.
    double pictureTimePerPaint() const { return m_pictureTimePerPaint; }
    void setPictureTimePerPaint(double seconds) { m_pictureTimePerPaint = seconds; }
    // The most the pictures of the layers that rasterize may take, in
    // bytes. Past it the layers, in the order they are drawn, are drawn
    // straight at each paint that covers them and keep no picture: a page
    // of thousands of large items heaped on one another would otherwise
    // keep a picture the size of each, gigabytes of them. Which layers keep
    // theirs follows from the order and the sizes alone, so no picture is
    // made again for another to go.
    static constexpr double kMostPictureBytes = 256.0 * 1024 * 1024;
    double mostPictureBytes() const { return m_mostPictureBytes; }
    void setMostPictureBytes(double bytes) { m_mostPictureBytes = bytes; }
    // What the last paint on a screen spent on all but making pictures
    // (Clock seconds), as the renderer measured it: where that walk over
    // the layers outlasts the time above, the next paint may make pictures
    // for about as long as it, so that a page of thousands of items is
    // whole after a number of paints that does not grow with them.
    double paintWalkTime() const { return m_paintWalkTime; }
    void setPaintWalkTime(double seconds) { m_paintWalkTime = seconds; }
    // How long one paint on a screen may hold the event loop (Clock
    // seconds). A paint whose area would take longer paints it in bands
    // from the top and stops once its time is spent, leaving the rest as
    // the pending parts for the frames that follow: a page of thousands of
    // large see-through items costs seconds a whole paint. Unlimited unless
    // the host sets it.
    double timePerPaint() const { return m_timePerPaint; }
    void setTimePerPaint(double seconds) { m_timePerPaint = seconds; }
    // What a paint on a screen spends, making pictures aside, as the last
    // paints found it: on each part it paints, whatever its size (a walk
    // over the page's layers), and on each device pixel beyond that; with
    // the layers the window's content held when each was found, as a page
    // being built costs more with each slice of items. Whether the next
    // paint is cut in bands, and how large they are.
    struct PaintCosts {
        double perPart = 0;
        double perPixel = 0;
        // What the last large band or paint cost a pixel, its walk included.
        double perPixelWithWalk = 0;
        size_t layersAtPart = 0;
        size_t layersAtPixel = 0;
    };
    PaintCosts& paintCosts() { return m_paintCosts; }
    // The parts (base space) a paint was asked for and left for the next
    // frames; the renderer's look for changes reports them until painted.
    const std::vector<Rect>& pendingParts() const { return m_pendingParts; }
    void setPendingParts(std::vector<Rect> parts) { m_pendingParts = std::move(parts); }
    // What a paint on a screen lays under the window's content in each part
    // it paints, for a host whose surface keeps what it showed: the parts
    // left to the next frames keep it until then. None: the host clears.
    const std::optional<Color>& ground() const { return m_ground; }
    void setGround(std::optional<Color> color) { m_ground = color; }
    std::function<void()> onNeedsDisplay;
    // Draws the window now, so every visible view's drawRect runs before
    // this returns: through the host when there is one (onDisplay), else
    // into a scratch bitmap of the window's size.
    void display();
    std::function<void()> onDisplay;

    // The view under a window point, or null.
    View* hitTest(Point locationInWindow) const;
    // The view that holds the mouse between a press and its release.
    View* mouseCaptureView() const;

private:
    double m_displayUntil = 0;
    double m_pictureTimePerPaint = std::numeric_limits<double>::infinity();
    double m_paintWalkTime = 0;
    double m_timePerPaint = std::numeric_limits<double>::infinity();
    PaintCosts m_paintCosts;
    std::vector<Rect> m_pendingParts;
    std::optional<Color> m_ground;
    double m_mostPictureBytes = kMostPictureBytes;
    bool m_needsFullDisplay = true;
    void deliverMouse(const Event& event);
    void deliverToCapture(const Event& event);
    void updateTracking(const Event& event);
    void countClicks(Event& event);
    View* dropTarget(const DraggingInfo& info) const;

    std::shared_ptr<View> m_contentView;
    Size m_contentSize;
    std::weak_ptr<View> m_firstResponder;
    std::weak_ptr<View> m_capture;
    bool m_captureIsRight = false;
    bool m_hasLastLocation = false;
    Point m_lastLocation;
    uint32_t m_modifierFlags = 0;
    double m_doubleClickInterval = 0.4;
    double m_lastPressTime = 0;
    Point m_lastPressLocation;
    Event::Type m_lastPressType = Event::Type::MouseMoved;
    int m_clickCount = 0;
    std::vector<Cursor> m_cursors { Cursor::arrow() };
    std::shared_ptr<UndoManager> m_undoManager;
};

}
