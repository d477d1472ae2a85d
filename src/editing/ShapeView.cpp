#include "editing/ShapeView.h"

#include "platform/core/UndoManager.h"
#include "editing/ItemGeometry.h"
#include "platform/graphics/GraphicsContext.h"

namespace montrelle {

void ShapeView::setHide(bool hide)
{
    if (isHidden() == hide)
        return;
    if (UndoManager* undo = undoManager()) {
        std::weak_ptr<View> weak = weak_from_this();
        undo->registerUndo(this, [weak, previous = isHidden()] {
            if (auto view = weak.lock())
                static_cast<ShapeView&>(*view).setHide(previous);
        });
    }
    setHidden(hide);
}

bool ShapeView::pressTakenBeforeHitTest(const Event& event)
{
    if (event.clickCount() != 2 && !m_showImage)
        return false;
    m_showImage = !m_bText;
    // This press edits no handle: a drag after it must not resize or turn
    // by what an earlier press found.
    setIsPointInBorderArc(false);
    setIsPointInRotationArc(false);
    return true;
}

void ShapeView::drawRect(GraphicsContext& context, const Rect&)
{
    context.saveGState();
    // Drawn in points: the renderer scales to the screen's pixels, so the
    // handles stay where the hit test looks for them at any scale.
    int w = wholePoints(bounds().size.width);
    int h = wholePoints(bounds().size.height);
    Rect frameRect { 2, 2, w - 4.0, h - 4.0 };

    context.setLineDash(m_nRatoi, { 6 });
    context.setLineWidth(0.6);
    context.setStrokeColor(Color::rgb(0, 0, 0, 1));
    context.strokeRect(frameRect);
    m_nRatoi += 6;
    context.setLineDash(m_nRatoi, { 6 });
    context.setStrokeColor(Color::rgb(1, 1, 1, 1));
    context.strokeRect(frameRect);
    m_nRatoi += 6;
    if (m_nRatoi > 60)
        m_nRatoi = 0;

    context.setLineDash(0, {});
    context.setLineWidth(1);
    Point centre { double(w / 2), double(h / 2) };
    fillDisc(context, centre, 12, Color::rgb(0.2, 0.2, 0.2, 0.7));
    fillDisc(context, centre, 10, Color::rgb(0.75, 0.75, 0.75, 0.5));
    Point knob { double(w / 2 + 20), double(h / 2) };
    fillDisc(context, knob, 5, Color::rgb(0.2, 0.2, 0.2, 0.7));
    fillDisc(context, knob, 4, Color::rgb(1, 1, 0.1, 0.7));

    const Point handles[8] = {
        { 4, 4 },
        { w - 4.0, h - 4.0 },
        { w - 4.0, 4 },
        { 4, h - 4.0 },
        { 4, double(h / 2) },
        { w - 4.0, double(h / 2) },
        { double(w / 2), 4 },
        { double(w / 2), h - 4.0 },
    };
    for (int i = 0; i < 8; ++i) {
        // The first ring is opaque, the others let the photo show through.
        fillDisc(context, handles[i], 5, Color::rgb(0.2, 0.2, 0.2, i == 0 ? 1 : 0.7));
        fillDisc(context, handles[i], 4, Color::rgb(0.8, 0.5, 0.2, 1));
    }
    context.restoreGState();
}

}
