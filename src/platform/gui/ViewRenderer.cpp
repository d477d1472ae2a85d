#include "platform/gui/ViewRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/Clock.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/gui/Layer.h"
#include "platform/graphics/Path.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"
#include "platform/qt/TextLayerPainter.h"

namespace montrelle {

namespace {

// Everything a layer and its sublayers may draw on, in its own coordinates:
// its bounds and, where nothing clips them, the sublayers hanging outside.
Rect paintedBounds(const Layer& layer)
{
    Rect area = layer.bounds();
    if (layer.masksToBounds())
        return area;
    for (const auto& sub : layer.sublayers()) {
        if (sub->isHidden() || (sub->hostView() && sub->hostView()->isHidden()))
            continue;
        area = area.united(sub->transformToSuperlayer().apply(paintedBounds(*sub)));
    }
    return area;
}

Path shapeOf(const Rect& bounds, double cornerRadius)
{
    return cornerRadius > 0 ? Path::roundedRect(bounds, cornerRadius, cornerRadius) : Path::rect(bounds);
}

void drawBorder(const Layer& layer, GraphicsContext& context)
{
    double width = layer.borderWidth();
    if (width <= 0 || layer.borderColor().alpha() <= 0)
        return;
    const Rect& b = layer.bounds();
    // The border lies inside the bounds: its stroke runs half a width in.
    double half = std::min(width, std::min(b.width(), b.height())) / 2;
    Rect path = b.inset(half, half);
    context.saveGState();
    context.setStrokeColor(layer.borderColor());
    context.setLineWidth(width);
    context.clipToPath(shapeOf(b, layer.cornerRadius()));
    if (layer.cornerRadius() > 0) {
        double r = std::max(0.0, layer.cornerRadius() - half);
        context.strokeRoundedRect(path, r, r);
    } else {
        context.strokeRect(path);
    }
    context.restoreGState();
}

// NaN: every layer where its geometry puts it (export, print); else the
// time the screen shows, with gliding layers on their way.
struct Moment {
    double now = std::numeric_limits<double>::quiet_NaN();
    bool presented() const { return !std::isnan(now); }
};

void drawLayerTree(const Layer& layer, GraphicsContext& context, bool ownGeometry, Moment moment);

void drawContent(const Layer& layer, GraphicsContext& context, Moment moment)
{
    const Rect& b = layer.bounds();
    double radius = layer.cornerRadius();

    if (layer.backgroundColor() && layer.backgroundColor()->alpha() > 0) {
        context.setFillColor(*layer.backgroundColor());
        context.fillPath(shapeOf(b, radius));
    }

    context.saveGState();
    if (layer.masksToBounds())
        context.clipToPath(shapeOf(b, radius));

    if (View* view = layer.hostView()) {
        context.saveGState();
        context.clipToRect(view->bounds());
        view->drawRect(context, view->bounds());
        context.restoreGState();
        view->clearNeedsDisplay();
    }

    if (const Image& image = layer.contents(); !image.isNull())
        context.drawImage(image, layer.contentsRect(image.size()));

    if (const auto* text = dynamic_cast<const TextLayer*>(&layer))
        TextLayerPainter::draw(*text, context);

    for (const auto& sub : layer.sublayers())
        drawLayerTree(*sub, context, true, moment);
    context.restoreGState();

    drawBorder(layer, context);
}

void drawLayerTree(const Layer& layer, GraphicsContext& context, bool ownGeometry, Moment moment)
{
    View* view = layer.hostView();
    if (ownGeometry && (layer.isHidden() || (view && view->isHidden())))
        return;
    double opacity = std::clamp(layer.opacity() * (view ? view->alphaValue() : 1.0), 0.0, 1.0);
    if (opacity <= 0)
        return;

    context.saveGState();
    AffineTransform toSuperlayer;
    if (ownGeometry) {
        toSuperlayer = moment.presented() ? layer.presentedTransformToSuperlayer(moment.now) : layer.transformToSuperlayer();
        context.concatCTM(toSuperlayer);
    }

    bool shadow = layer.shadowOpacity() > 0 && layer.shadowColor().alpha() > 0;
    if (!shadow && opacity >= 1) {
        drawContent(layer, context, moment);
        context.restoreGState();
        return;
    }

    // A shadow or an opacity acts on the layer's composite, so the layer is
    // drawn apart into a bitmap of the device pixels it covers (with the
    // reach of its shadow), then laid down once with both.
    AffineTransform toBase = context.ctm();
    double pad = shadow ? 3 * layer.shadowRadius() + std::hypot(layer.shadowOffset().width, layer.shadowOffset().height) + 2 : 1;
    Size surface = context.size();
    Rect box = toBase.apply(paintedBounds(layer).inset(-pad, -pad)).integral().intersection({ { 0, 0 }, surface });
    if (box.isEmpty()) {
        context.restoreGState();
        return;
    }
    // A layer that draws only itself keeps its picture with the shadow
    // until it changes or lands elsewhere on the surface; a page drawn for
    // output is drawn once, at a size that would keep megabytes for nothing.
    bool keepsPicture = shadow && moment.presented() && !view && layer.sublayers().empty() && layer.contents().isNull()
        && !dynamic_cast<const TextLayer*>(&layer);
    Layer::ShadowPicture& kept = layer.shadowPicture();
    if (keepsPicture && !kept.pixels.isNull() && kept.revision == layer.revision() && kept.toBase == toBase && kept.box == box) {
        context.setAlpha(opacity);
        context.concatCTM(toBase.inverted());
        context.drawBitmap(kept.pixels, box);
        context.restoreGState();
        return;
    }

    BitmapContext group(int(box.width()), int(box.height()));
    if (!group.isValid()) {
        // Too large to set apart: drawn straight, without the group's effects.
        drawContent(layer, context, moment);
        context.restoreGState();
        return;
    }
    group.setImageArrival(context.imageArrival());
    group.concatCTM(toBase.concatenated(AffineTransform::translation(-box.x(), -box.y())));
    drawContent(layer, group, moment);

    if (shadow) {
        // The offset and blur are in the superlayer's space, which the
        // layer's own turn does not affect, while a scaled page scales them.
        AffineTransform outer = ownGeometry ? toSuperlayer.inverted().concatenated(toBase) : toBase;
        Size offset = outer.apply(layer.shadowOffset());
        double scale = std::sqrt(std::fabs(outer.a * outer.d - outer.b * outer.c));
        Color color = layer.shadowColor().withAlpha(layer.shadowColor().alpha() * std::clamp(layer.shadowOpacity(), 0.0, 1.0));
        // A shadow radius r blurs like a Gaussian of deviation r.
        if (keepsPicture) {
            BitmapContext picture(int(box.width()), int(box.height()));
            if (picture.isValid()) {
                picture.setShadow(offset, 2 * layer.shadowRadius() * scale, color);
                picture.drawBitmap(group.takeBitmap(), { 0, 0, box.width(), box.height() });
                kept = { layer.revision(), toBase, box, picture.takeBitmap() };
                context.setAlpha(opacity);
                context.concatCTM(toBase.inverted());
                context.drawBitmap(kept.pixels, box);
                context.restoreGState();
                return;
            }
        }
        context.setShadow(offset, 2 * layer.shadowRadius() * scale, color);
    }
    context.setAlpha(opacity);
    context.concatCTM(toBase.inverted());
    context.drawBitmap(group.takeBitmap(), box);
    context.restoreGState();
}

void prepareForDrawing(View& view)
{
    if (view.isHidden())
        return;
    view.viewWillDraw();
    // A copy: viewWillDraw may rearrange subviews.
    auto subviews = view.subviews();
    for (const auto& sub : subviews)
        prepareForDrawing(*sub);
}

}

void ViewRenderer::drawWindow(Window& window, GraphicsContext& context)
{
    View* content = window.contentView();
    if (!content || content->isHidden())
        return;
    prepareForDrawing(*content);
    drawLayerTree(*content->layer(), context, true, Moment { Clock::now() });
}

void ViewRenderer::drawView(View& view, GraphicsContext& context)
{
    std::shared_ptr<View> keep = view.weak_from_this().lock();
    view.viewWillDraw();
    for (const auto& sub : std::vector(view.subviews()))
        prepareForDrawing(*sub);
    drawLayerTree(*view.layer(), context, false, {});
}

void ViewRenderer::drawLayer(const Layer& layer, GraphicsContext& context)
{
    drawLayerTree(layer, context, false, {});
}

}
