#pragma once

#include "editing/OverlayView.h"

namespace montrelle {

// The item overlay: laid over the selected item while the user moves,
// resizes and turns it as a whole. Draws a dashed black-and-white frame
// whose dashes march on each redraw, a centre mark, the rotation knob and
// eight round handles. A double click on it asks for photo editing of the
// item under it.
class ShapeView : public OverlayView {
public:
    using OverlayView::OverlayView;

    // Photo editing was asked for on the item under the overlay.
    bool showImage() const { return m_showImage; }
    void setShowImage(bool show) { m_showImage = show; }
    // The item under the overlay shows no photo (a text item or an empty
    // slot).
    bool bText() const { return m_bText; }
    void setBText(bool v) { m_bText = v; }

    // Hides or shows the overlay, registering the way back with the
    // window's undo manager.
    void setHide(bool hide) override;

    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    // The dash phase of the next redraw.
    double dashPhase() const { return m_nRatoi; }

protected:
    bool pressTakenBeforeHitTest(const Event& event) override;

private:
    bool m_showImage = false;
    bool m_bText = false;
    double m_nRatoi = 0;
};

}
