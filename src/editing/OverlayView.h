#pragma once

#include <memory>

#include "platform/graphics/Color.h"
#include "platform/gui/View.h"

namespace montrelle {

// What the two selection overlays share: a transparent view laid over the
// selected item or photo, placed and turned by the canvas container, that
// finds out which of its eight handles or its rotation knob the pointer is
// on and passes every mouse event on to the container, which does the
// editing. It keeps no model of its own: the container gives it its
// rectangle and rotation and reads back what the hit test recorded.
//
// Not flipped: origin bottom-left, y up, like the container.
class OverlayView : public View {
public:
    using View::View;

    // The recorded state of the last hit test.
    Point dragTrackingLocation() const { return m_dragTrackingLocation; }
    void setDragTrackingLocation(Point p) { m_dragTrackingLocation = p; }
    bool isPointInBorderArc() const { return m_isPointInBorderArc; }
    void setIsPointInBorderArc(bool v) { m_isPointInBorderArc = v; }
    bool isPointInRotationArc() const { return m_isPointInRotationArc; }
    void setIsPointInRotationArc(bool v) { m_isPointInRotationArc = v; }
    double myFrameRotation() const { return m_myFrameRotation; }
    void setMyFrameRotation(double degrees) { m_myFrameRotation = degrees; }
    int nMousePointInAreType() const { return m_nMousePointInAreType; }
    void setNMousePointInAreType(int type) { m_nMousePointInAreType = type; }

    // Moves and sizes the overlay (container coordinates) and lays its
    // tracking area over the whole container again; nothing when the
    // rectangle is the one last given.
    void setvRect(const Rect& rect);
    Rect getvRect() const { return m_vRect; }
    void setnewvRect(const Rect& rect) { m_vRect = rect; }
    // Turns the overlay about its centre; nothing when the angle is the one
    // last given through here, however the view was turned since.
    void setnRotation(double degrees);
    double getnRotation() const { return m_nRotation; }
    void setnewnRotation(double degrees) { m_nRotation = degrees; }

    virtual void setHide(bool hide) = 0;

    // Whether a press reached this overlay since the container last asked;
    // asking clears it.
    bool takePressMark();

    void mouseDown(const Event& event) override;
    void mouseMoved(const Event& event) override;

    void awakeFromNib();

protected:
    // The overlay's size as its hit test counts it, in whole points.
    virtual Size hitSize() const;
    // The item overlay's double click step; true when it took the press.
    virtual bool pressTakenBeforeHitTest(const Event&) { return false; }
    // The photo overlay marks a knob press with its own handle type.
    virtual bool knobPressSetsType() const { return false; }
    // A filled circle, as both overlays draw their marks.
    static void fillDisc(GraphicsContext& context, Point centre, double radius, const Color& color);
    // Runs the hit test for a point in the overlay's own coordinates.
    void recordHit(Point p, bool press, Point locationInSuperview);

private:
    Point m_dragTrackingLocation;
    bool m_isPointInBorderArc = false;
    bool m_isPointInRotationArc = false;
    double m_myFrameRotation = 0;
    int m_nMousePointInAreType = 0;
    double m_nRotation = 0;
    Rect m_vRect;
    std::shared_ptr<TrackingArea> m_trackingArea;
    bool m_pressMark = false;
};

}
