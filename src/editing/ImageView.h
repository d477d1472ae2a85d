#pragma once

#include "editing/OverlayView.h"

namespace montrelle::editing {

// The photo overlay: laid over the photo inside the selected item's cell
// while the user moves, resizes and turns that photo (photo editing). Draws
// a fixed blue dashed frame, a centre mark, the rotation knob and eight
// square handles. Named as the editing code knows it; it lives apart from
// the platform's image view, which shows pictures.
class ImageView : public OverlayView {
public:
    using OverlayView::OverlayView;

    // Hides or shows the overlay; nothing to undo.
    void setHide(bool hide) override;

    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

protected:
    Size hitSize() const override;
    bool knobPressSetsType() const override { return true; }
};

}
