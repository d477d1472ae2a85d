/*
 * Draws the photo overlay's marks in whole points. Its hit test takes the frame's integral
 * rectangle before truncating, where the base class truncates the raw frame. setHide touches the
 * view only when the state changes, and registers nothing to undo.
 */
#include "editing/ImageView.h"

#include <cmath>

#include "editing/ItemGeometry.h"
#include "platform/graphics/GraphicsContext.h"

namespace montrelle::editing {

void ImageView::setHide(bool hide)
{
    if (isHidden() != hide)
        setHidden(hide);
}

Size ImageView::hitSize() const
{
    Rect whole = frame().integral();
    return { std::trunc(whole.size.width), std::trunc(whole.size.height) };
}

void ImageView::drawRect(GraphicsContext& context, const Rect&)
{
    // The state is saved and restored so that the dash, width and colours set here do not carry
    // into later drawing.
    context.saveGState();
    // In points, as the item overlay draws.
    int w = wholePoints(bounds().size.width);
    int h = wholePoints(bounds().size.height);

    context.setLineDash(3, { 4, 6 });
    context.setLineWidth(1);
    context.setStrokeColor(Color::rgb(0, 0, 1, 1));
    context.strokeRect({ 2, 2, w - 4.0, h - 4.0 });
    context.setLineDash(0, {});

    // The halves are integer halves: an overlay 101 points wide puts the centre mark at x 50 and
    // the knob at x 70, as the hit test's w / 2 does.
    Point centre { double(w / 2), double(h / 2) };
    fillDisc(context, centre, 12, Color::rgb(0.2, 0.2, 0.2, 0.7));
    fillDisc(context, centre, 10, Color::rgb(0.85, 0.75, 0.65, 0.7));
    Point knob { double(w / 2 + 20), double(h / 2) };
    fillDisc(context, knob, 5, Color::rgb(0.2, 0.2, 0.2, 0.7));
    fillDisc(context, knob, 4, Color::rgb(1, 1, 0.1, 0.7));

    const Point corners[8] = {
        { 0, 0 },
        { w - 8.0, h - 8.0 },
        { w - 8.0, 0 },
        { 0, h - 8.0 },
        { 0, h / 2 - 4.0 },
        { w - 8.0, h / 2 - 4.0 },
        { w / 2 - 4.0, h - 8.0 },
        { w / 2 - 4.0, 0 },
    };
    for (Point c : corners) {
        context.setFillColor(Color::rgb(0.6, 0.6, 0.6, 1));
        context.fillRect({ c.x, c.y, 8, 8 });
        context.setFillColor(Color::rgb(0.2, 0.5, 0.8, 1));
        context.fillRect({ c.x + 1, c.y + 1, 6, 6 });
    }
    context.restoreGState();
}

}
