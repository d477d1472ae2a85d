#include "editing/OverlayView.h"

#include <cmath>

#include "editing/ItemGeometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/gui/Layer.h"

namespace montrelle {

void OverlayView::awakeFromNib()
{
    setWantsLayer(true);
    // The knob stands 20 points right of the centre: on a narrow overlay
    // it is cut at the edge rather than drawn over the page.
    layer()->setMasksToBounds(true);
}

void OverlayView::setvRect(const Rect& rect)
{
    if (rect == m_vRect)
        return;
    setFrame(rect);
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea.get());
    m_trackingArea.reset();
    if (View* container = superview()) {
        // Moves are wanted over the whole container, so that the cursor can
        // follow a handle the pointer reaches from outside the overlay.
        constexpr uint32_t options = TrackingArea::MouseEnteredAndExited | TrackingArea::MouseMoved | TrackingArea::ActiveInKeyWindow;
        Rect area = convertRectFromView(container->bounds(), container);
        m_trackingArea = std::make_shared<TrackingArea>(area, options, weak_from_this());
        addTrackingArea(m_trackingArea);
    }
    updateTrackingAreas();
    m_vRect = rect;
}

void OverlayView::setnRotation(double degrees)
{
    if (degrees == m_nRotation)
        return;
    setFrameCenterRotation(degrees);
    m_nRotation = degrees;
}

void OverlayView::fillDisc(GraphicsContext& context, Point centre, double radius, const Color& color)
{
    context.setFillColor(color);
    context.fillEllipse({ centre.x - radius, centre.y - radius, 2 * radius, 2 * radius });
}

bool OverlayView::takePressMark()
{
    bool mark = m_pressMark;
    m_pressMark = false;
    return mark;
}

Size OverlayView::hitSize() const
{
    return { std::trunc(frame().size.width), std::trunc(frame().size.height) };
}

void OverlayView::recordHit(Point p, bool press, Point locationInSuperview)
{
    m_dragTrackingLocation = p;
    Size size = hitSize();
    HandleHit hit = overlayHandleAt(p, wholePoints(size.width), wholePoints(size.height), frameCenterRotation());
    m_isPointInBorderArc = hit.onHandle;
    m_nMousePointInAreType = hit.type;
    m_isPointInRotationArc = hit.onKnob;
    if (hit.onKnob && press) {
        if (knobPressSetsType())
            m_nMousePointInAreType = 8;
        // The rotation tracks the pointer in the container, where the
        // overlay's turn does not move it.
        m_dragTrackingLocation = locationInSuperview;
    }
}

void OverlayView::mouseDown(const Event& event)
{
    m_pressMark = true;
    Point p = convertPointFromView(event.locationInWindow(), nullptr);
    m_dragTrackingLocation = p;
    if (!pressTakenBeforeHitTest(event)) {
        Point inSuperview = superview() ? superview()->convertPointFromView(event.locationInWindow(), nullptr) : p;
        recordHit(p, true, inSuperview);
    }
    m_myFrameRotation = frameRotation();
    View::mouseDown(event);
}

void OverlayView::mouseMoved(const Event& event)
{
    recordHit(convertPointFromView(event.locationInWindow(), nullptr), false, {});
    View::mouseMoved(event);
}

}
