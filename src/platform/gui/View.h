#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Cursor.h"
#include "platform/gui/DraggingInfo.h"
#include "platform/gui/Event.h"
#include "platform/graphics/Geometry.h"
#include "platform/gui/TrackingArea.h"

namespace montrelle {

class GraphicsContext;
class Layer;
class UndoManager;
class Window;

// A rectangle of a window that draws itself and takes mouse and key events.
// Coordinates grow upward. The frame is the view's place in its superview:
// its origin is where the view's bounds origin lands and its size is the
// unrotated size; a frame rotation turns the view about that origin.
//
// Every view is backed by a layer. The layers of its subviews are sublayers
// of that layer, in subview order, and layers added by hand stand among them
// where they were put, so one tree decides what is drawn over what.
// Views are shared: the superview and any other owner hold them through
// std::shared_ptr; create them with std::make_shared.
class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry, in the superview's coordinates.
    Rect frame() const { return m_frame; }
    virtual void setFrame(const Rect& frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    Rect bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds);
    void setBoundsOrigin(Point origin);
    void setBoundsSize(Size size);

    // Degrees, counter-clockwise, about the frame origin.
    double frameRotation() const { return m_frameRotation; }
    void setFrameRotation(double degrees);
    // The same angle; setting it turns the view about its centre, which
    // stays where it was, so the frame origin moves.
    double frameCenterRotation() const { return m_frameRotation; }
    void setFrameCenterRotation(double degrees);

    // From this view's bounds coordinates to its superview's.
    AffineTransform transformToSuperview() const;
    // From this view's coordinates to the window's (or to the coordinates
    // its topmost ancestor's frame is in, when it is in no window).
    AffineTransform transformToWindow() const;

    // A null view stands for the window.
    Point convertPointFromView(Point point, const View* view) const;
    Point convertPointToView(Point point, const View* view) const;
    // The smallest upright rectangle holding the converted corners.
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    // The short forms callers write: a point or rectangle from another view.
    Point convertPoint(Point point, const View* fromView) const { return convertPointFromView(point, fromView); }
    Rect convertRect(const Rect& rect, const View* fromView) const { return convertRectFromView(rect, fromView); }
    Point convertPointToBase(Point point) const { return convertPointToView(point, nullptr); }
    Point convertPointFromBase(Point point) const { return convertPointFromView(point, nullptr); }

    // The part of the bounds that the ancestors' bounds leave visible.
    virtual Rect visibleRect() const;

    // The tree.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    enum class Ordering { Below,
        Above };
    // Moves the view from any superview it had; appends on top of the others.
    void addSubview(std::shared_ptr<View> view);
    // Puts the view just below or above `relativeTo` (a subview), or at the
    // bottom or top of all when `relativeTo` is null.
    void addSubview(std::shared_ptr<View> view, Ordering place, const View* relativeTo);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;
    Window* window() const;
    // The window's undo manager; none outside a window.
    UndoManager* undoManager() const;

    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);

    // The backing layer: never null.
    const std::shared_ptr<Layer>& layer() const { return m_layer; }
    // Makes `layer` the view's layer; the subviews' layers move into it.
    void setLayer(std::shared_ptr<Layer> layer);
    bool wantsLayer() const { return m_wantsLayer; }
    void setWantsLayer(bool wants) { m_wantsLayer = wants; }

    // Drawing. `dirtyRect` is in the view's coordinates; the context is set
    // up in them and clipped to the bounds.
    virtual void drawRect(GraphicsContext& context, const Rect& dirtyRect);
    // Whether drawRect draws nothing outside the bounds. Such a view is not
    // clipped to them: a clip keeps whole pixels, and on the very edge of a
    // drawing it would take away half of the smoothed edge.
    virtual bool drawsInsideBounds() const { return false; }
    // Called before each paint on a view that asked for it: a page holds
    // thousands of views, none of which needs the call, and walking them all
    // twice a frame to make it took much of the frame.
    virtual void viewWillDraw() { }
    void setWantsViewWillDraw(bool wants);
    bool wantsViewWillDraw() const { return m_wantsWillDraw; }
    // Whether this view or one of its descendants wants viewWillDraw.
    bool hasViewWillDrawBelow() const { return m_willDrawBelow != 0; }
    void setNeedsDisplay(bool needs = true);
    bool needsDisplay() const { return m_needsDisplay; }
    void clearNeedsDisplay() { m_needsDisplay = false; }
    // Draws now: the window runs the drawing of every visible view, this
    // one's drawRect included. Outside a window nothing is drawn.
    void display();

    // The deepest visible view under `point` (in the superview's
    // coordinates), through rotations; null when the point misses this view.
    virtual View* hitTest(Point point);

    // Events. Each default passes the event to the superview, so item views
    // hand their events up to whatever owns the interaction.
    virtual void mouseDown(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual void mouseDragged(const Event& event);
    virtual void mouseMoved(const Event& event);
    virtual void mouseEntered(const Event& event);
    virtual void mouseExited(const Event& event);
    virtual void rightMouseDown(const Event& event);
    virtual void rightMouseUp(const Event& event);
    virtual void rightMouseDragged(const Event& event);
    virtual void scrollWheel(const Event& event);
    virtual void keyDown(const Event& event);
    virtual void keyUp(const Event& event);
    virtual void flagsChanged(const Event& event);

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // Tracking areas, in this view's coordinates.
    void addTrackingArea(std::shared_ptr<TrackingArea> area);
    void removeTrackingArea(const TrackingArea* area);
    const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return m_trackingAreas; }
    virtual void updateTrackingAreas() { }

    // Asks the window for a cursor (nothing happens outside a window).
    void requestCursor(const Cursor& cursor);
    virtual void resetCursorRects() { }

    // Drops: a view takes drags of the kinds it registered for.
    void registerForDraggedTypes(std::vector<std::string> types) { m_draggedTypes = std::move(types); }
    const std::vector<std::string>& registeredDraggedTypes() const { return m_draggedTypes; }
    bool acceptsDrag(const DraggingInfo& info) const;
    // Whether a drop here would be taken; the default accepts a registered kind.
    virtual bool draggingEntered(const DraggingInfo& info) { return acceptsDrag(info); }
    virtual bool performDragOperation(const DraggingInfo& info);

private:
    friend class Window;

    void insertSubviewAt(std::shared_ptr<View> view, size_t index);
    void syncLayerBounds();
    void addWillDrawBelow(std::ptrdiff_t change);

    Rect m_frame;
    Rect m_bounds;
    double m_frameRotation = 0;
    bool m_hidden = false;
    double m_alpha = 1;
    bool m_wantsLayer = false;
    bool m_needsDisplay = true;
    // Known once the view has drawn: its drawRect is the default one.
    bool m_drawsNothing = false;
    bool m_wantsWillDraw = false;
    // This view and its descendants that want viewWillDraw.
    std::ptrdiff_t m_willDrawBelow = 0;
    View* m_superview = nullptr;
    Window* m_window = nullptr; // set on a window's content view only
    std::vector<std::shared_ptr<View>> m_subviews;
    std::shared_ptr<Layer> m_layer;
    std::vector<std::shared_ptr<TrackingArea>> m_trackingAreas;
    std::vector<std::string> m_draggedTypes;
};

}
