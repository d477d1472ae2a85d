/*
 * Keeps views in a tree, each backed by a layer that it owns and keeps in step with its bounds.
 * The frame, bounds and rotation give a view's transform to its superview, and every conversion
 * between views goes through the top view's space. Subview order is mirrored by sublayer order,
 * and each view keeps a count of the views at or below it that want viewWillDraw, summed along the
 * chain of superviews. Events a view does not handle go to its superview.
 */
#include "platform/gui/View.h"

#include <algorithm>

#include "platform/core/Assert.h"
#include "platform/gui/Layer.h"
#include "platform/gui/Window.h"

namespace montrelle {

View::View()
    : View(Rect {})
{
}

View::View(const Rect& frame)
    : m_frame(frame)
    , m_bounds(0, 0, frame.width(), frame.height())
    , m_layer(std::make_shared<Layer>())
{
    // The back pointer is cleared in the destructor and in setLayer.
    m_layer->m_hostView = this;
    // A view clips what it draws to its bounds, as views always have.
    m_layer->setMasksToBounds(true);
    syncLayerBounds();
}

View::~View()
{
    // The subviews may outlive this view through other owners, so their pointers up to it are
    // cleared.
    for (const auto& sub : m_subviews)
        sub->m_superview = nullptr;
    if (m_layer) {
        m_layer->m_hostView = nullptr;
        m_layer->removeFromSuperlayer();
    }
}

void View::syncLayerBounds()
{
    m_layer->setBounds(m_bounds);
}

void View::setFrame(const Rect& frame)
{
    // Layout and drawing set frames over and over; only a real change may
    // ask for a paint, or a window never rests.
    if (frame == m_frame)
        return;
    // A move leaves what the view draws as it was.
    bool moved = frame.size == m_frame.size;
    // Unscaled bounds follow the frame's size; scaled ones keep theirs.
    if (m_bounds.size == m_frame.size)
        m_bounds.size = frame.size;
    // With frame 100 x 50 and bounds 100 x 50, a resize to 200 x 80 makes the bounds 200 x 80.
    // Bounds of 50 x 25 keep their size, and the scale goes from 2 x 2 to 4 x 3.2.
    m_frame = frame;
    syncLayerBounds();
    if (moved)
        m_layer->placed();
    else
        setNeedsDisplay();
}

void View::setFrameOrigin(Point origin)
{
    setFrame({ origin, m_frame.size });
}

void View::setFrameSize(Size size)
{
    setFrame({ m_frame.origin, size });
}

void View::setBounds(const Rect& bounds)
{
    // The same rule as for frames: no paint without a change.
    if (bounds == m_bounds)
        return;
    m_bounds = bounds;
    syncLayerBounds();
    setNeedsDisplay();
}

void View::setBoundsOrigin(Point origin)
{
    setBounds({ origin, m_bounds.size });
}

void View::setBoundsSize(Size size)
{
    setBounds({ m_bounds.origin, size });
}

void View::setFrameRotation(double degrees)
{
    if (degrees == m_frameRotation)
        return;
    m_frameRotation = degrees;
    // A turn only places the layer again, as a move does; it does not ask the view to draw again.
    m_layer->placed();
}

void View::setFrameCenterRotation(double degrees)
{
    // Keeps the centre in place. The half-size is turned by the old rotation and added to the
    // origin; the new origin is the centre minus the half-size turned by the new one. Frame
    // (10,20,100,50) unturned has centre (60,45); at 180 degrees the half (50,25) becomes
    // (-50,-25), so the origin becomes (110,70).
    Point half { m_frame.width() / 2, m_frame.height() / 2 };
    Point center = AffineTransform::rotationDegrees(m_frameRotation).apply(half).translated(m_frame.x(), m_frame.y());
    Point turned = AffineTransform::rotationDegrees(degrees).apply(half);
    setFrameRotation(degrees);
    setFrameOrigin({ center.x - turned.x, center.y - turned.y });
}

AffineTransform View::transformToSuperview() const
{
    // The bounds origin goes first, then the scale of bounds to frame, then the turn about the
    // frame's origin, then the move to it. Bounds (0,0,50,25) in frame (10,20,100,50) take (5,5)
    // to (10,10), then to (20,30).
    AffineTransform t = AffineTransform::translation(-m_bounds.x(), -m_bounds.y());
    // No scale when the sizes match, or when a zero bounds side would divide by zero.
    if (m_bounds.size != m_frame.size && m_bounds.width() != 0 && m_bounds.height() != 0)
        t = t.concatenated(AffineTransform::scale(m_frame.width() / m_bounds.width(), m_frame.height() / m_bounds.height()));
    if (m_frameRotation != 0)
        t = t.concatenated(AffineTransform::rotationDegrees(m_frameRotation));
    return t.concatenated(AffineTransform::translation(m_frame.x(), m_frame.y()));
}

AffineTransform View::transformToWindow() const
{
    AffineTransform t = transformToSuperview();
    // Each superview's transform applies after this view's, up to the top view.
    for (const View* v = m_superview; v; v = v->m_superview)
        t = t.concatenated(v->transformToSuperview());
    return t;
}

Point View::convertPointFromView(Point point, const View* view) const
{
    // A null view means the point is in the top view's superview space already.
    Point inWindow = view ? view->transformToWindow().apply(point) : point;
    return transformToWindow().inverted().apply(inWindow);
}

Point View::convertPointToView(Point point, const View* view) const
{
    Point inWindow = transformToWindow().apply(point);
    return view ? view->transformToWindow().inverted().apply(inWindow) : inWindow;
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const
{
    AffineTransform from = view ? view->transformToWindow() : AffineTransform {};
    return from.concatenated(transformToWindow().inverted()).apply(rect);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const
{
    AffineTransform to = view ? view->transformToWindow().inverted() : AffineTransform {};
    return transformToWindow().concatenated(to).apply(rect);
}

Rect View::visibleRect() const
{
    if (!m_superview)
        return m_bounds;
    // Recursion up the tree: the superview's visible part, brought into this view and cut by its
    // bounds.
    Rect visible = m_bounds.intersection(convertRectFromView(m_superview->visibleRect(), m_superview));
    return visible;
}

void View::addSubview(std::shared_ptr<View> view)
{
    addSubview(std::move(view), Ordering::Above, nullptr);
}

void View::addSubview(std::shared_ptr<View> view, Ordering place, const View* relativeTo)
{
    MONTRELLE_ASSERT(view != nullptr, "adding a null subview");
    // isDescendantOf counts the view itself, so this also refuses adding a view to itself.
    MONTRELLE_ASSERT(view.get() != this && !isDescendantOf(view.get()), "a view cannot hold itself or an ancestor");
    // Removed first, so a view re-added to the same superview is not held twice and the index is
    // found without it.
    view->removeFromSuperview();
    // Without relativeTo, or when it is not a subview, Above goes to the end and Below to the
    // front.
    size_t index = place == Ordering::Above ? m_subviews.size() : 0;
    if (relativeTo) {
        auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == relativeTo; });
        if (it != m_subviews.end())
            index = static_cast<size_t>(it - m_subviews.begin()) + (place == Ordering::Above ? 1 : 0);
    }
    insertSubviewAt(std::move(view), index);
}

void View::insertSubviewAt(std::shared_ptr<View> view, size_t index)
{
    // The subview's layer goes just above the layer of the subview below it,
    // so layers added by hand keep their place among the subviews.
    std::shared_ptr<Layer> layer = view->m_layer;
    // The first subview's layer goes below the current first one's, so sublayers added by hand
    // stay above all subviews.
    if (index == 0) {
        if (m_subviews.empty())
            m_layer->addSublayer(layer);
        else
            m_layer->insertSublayerBelow(layer, m_subviews.front()->m_layer.get());
    } else if (index >= m_subviews.size()) {
        m_layer->addSublayer(layer);
    } else {
        m_layer->insertSublayerAbove(layer, m_subviews[index - 1]->m_layer.get());
    }
    view->m_superview = this;
    // The subview's count joins this view and every ancestor.
    addWillDrawBelow(view->m_willDrawBelow);
    // An index past the end appends.
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_subviews.size())), std::move(view));
}

void View::removeFromSuperview()
{
    View* parent = m_superview;
    if (!parent)
        return;
    // Keeps this view alive until the bookkeeping is done.
    std::shared_ptr<View> self = shared_from_this();
    m_layer->removeFromSuperlayer();
    auto& subs = parent->m_subviews;
    subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
    m_superview = nullptr;
    // The superview pointer is already cleared, so only the old parent's chain loses the count.
    parent->addWillDrawBelow(-m_willDrawBelow);
}

void View::setWantsViewWillDraw(bool wants)
{
    if (wants == m_wantsWillDraw)
        return;
    m_wantsWillDraw = wants;
    // A view's own wish counts 1 in itself and in every ancestor.
    addWillDrawBelow(wants ? 1 : -1);
}

void View::addWillDrawBelow(std::ptrdiff_t change)
{
    if (change == 0)
        return;
    for (View* v = this; v; v = v->m_superview)
        v->m_willDrawBelow += change;
}

bool View::isDescendantOf(const View* view) const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

Window* View::window() const
{
    const View* top = this;
    while (top->m_superview)
        top = top->m_superview;
    // Only the top view of a tree knows the window.
    return top->m_window;
}

UndoManager* View::undoManager() const
{
    Window* w = window();
    return w ? w->undoManager() : nullptr;
}

void View::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    m_layer->placed();
}

bool View::isHiddenOrHasHiddenAncestor() const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_hidden)
            return true;
    return false;
}

void View::setAlphaValue(double alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    // Through the layer even for a view that draws nothing of its own (a
    // group of items, a pane): its fade still changes what shows.
    m_layer->changed();
}

void View::setLayer(std::shared_ptr<Layer> layer)
{
    MONTRELLE_ASSERT(layer != nullptr, "a view always has a layer");
    if (layer == m_layer)
        return;
    MONTRELLE_ASSERT(layer->m_hostView == nullptr, "the layer already backs a view");
    std::shared_ptr<Layer> old = m_layer;
    Layer* parentLayer = old->superlayer();
    // The old layer's place among its siblings, so the new layer takes that same place.
    std::optional<size_t> index = parentLayer ? parentLayer->indexOfSublayer(old.get()) : std::nullopt;
    old->removeFromSuperlayer();
    old->m_hostView = nullptr;
    m_layer = std::move(layer);
    m_layer->m_hostView = this;
    // The subviews' layers move under the new layer in subview order.
    for (const auto& sub : m_subviews)
        m_layer->addSublayer(sub->m_layer);
    if (parentLayer && index)
        parentLayer->insertSublayer(m_layer, *index);
    syncLayerBounds();
    setNeedsDisplay();
}

void View::drawRect(GraphicsContext&, const Rect&)
{
    // The default draws nothing and says so; a view that overrides it never sets this flag.
    m_drawsNothing = true;
}

void View::setNeedsDisplay(bool needs)
{
    m_needsDisplay = needs;
    if (!needs)
        return;
    // A view that draws nothing of its own shows the same after a redraw.
    if (m_drawsNothing)
        return;
    // Through the layer, so that the window repaints where the view is
    // and a picture kept of it is taken again.
    m_layer->changed();
}

void View::display()
{
    if (Window* w = window())
        w->display();
}

View* View::hitTest(Point point)
{
    if (m_hidden)
        return nullptr;
    // The point comes in the superview's space and is taken into this view's.
    Point local = transformToSuperview().inverted().apply(point);
    if (!m_bounds.contains(local))
        return nullptr;
    // Last subview first: it is the one drawn on top.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it)
        if (View* hit = (*it)->hitTest(local))
            return hit;
    return this;
}

// Each handler passes the event up; the top view drops it.
#define MONTRELLE_FORWARD_TO_SUPERVIEW(handler) \
    void View::handler(const Event& event)      \
    {                                           \
        if (m_superview)                        \
            m_superview->handler(event);        \
    }

MONTRELLE_FORWARD_TO_SUPERVIEW(mouseDown)
MONTRELLE_FORWARD_TO_SUPERVIEW(mouseUp)
MONTRELLE_FORWARD_TO_SUPERVIEW(mouseDragged)
MONTRELLE_FORWARD_TO_SUPERVIEW(mouseMoved)
MONTRELLE_FORWARD_TO_SUPERVIEW(mouseEntered)
MONTRELLE_FORWARD_TO_SUPERVIEW(mouseExited)
MONTRELLE_FORWARD_TO_SUPERVIEW(rightMouseDown)
MONTRELLE_FORWARD_TO_SUPERVIEW(rightMouseUp)
MONTRELLE_FORWARD_TO_SUPERVIEW(rightMouseDragged)
MONTRELLE_FORWARD_TO_SUPERVIEW(scrollWheel)
MONTRELLE_FORWARD_TO_SUPERVIEW(keyDown)
MONTRELLE_FORWARD_TO_SUPERVIEW(keyUp)
MONTRELLE_FORWARD_TO_SUPERVIEW(flagsChanged)

#undef MONTRELLE_FORWARD_TO_SUPERVIEW

void View::addTrackingArea(std::shared_ptr<TrackingArea> area)
{
    MONTRELLE_ASSERT(area != nullptr, "adding a null tracking area");
    // An area without a live owner sends its events to this view.
    if (area->m_owner.expired())
        area->m_owner = weak_from_this();
    m_trackingAreas.push_back(std::move(area));
}

void View::removeTrackingArea(const TrackingArea* area)
{
    std::erase_if(m_trackingAreas, [&](const auto& a) { return a.get() == area; });
}

void View::requestCursor(const Cursor& cursor)
{
    if (Window* w = window())
        w->setCursor(cursor);
}

bool View::acceptsDrag(const DraggingInfo& info) const
{
    // True when the drag carries any one of the registered types.
    return std::any_of(m_draggedTypes.begin(), m_draggedTypes.end(), [&](const std::string& t) { return info.hasType(t); });
}

bool View::performDragOperation(const DraggingInfo&)
{
    // By default a view takes no drop.
    return false;
}

}
