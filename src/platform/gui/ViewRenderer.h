#pragma once

#include <cstddef>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace montrelle {

class GraphicsContext;
class Layer;
class ShadowPictureStore;
class View;
class Window;

// Draws a tree of views and layers into any graphics context: the host
// widget's painter and an exported page's bitmap go through this same code,
// so they agree pixel for pixel at scale 1.
//
// A layer draws, in order: its shadow (cast by everything below), its
// background, its view's drawRect when it backs a view, its contents image,
// its text, its sublayers (subviews among them) and its border, inside its
// bounds and following its corner radius.
class ViewRenderer {
public:
    // The content view at its place in the window (user space = window
    // coordinates).
    static void drawWindow(Window& window, GraphicsContext& context);
    // Only what lies in `area` (base space), clipped to it: layers wholly
    // outside are skipped. On a screen's context (one with an image
    // arrival), layers that should rasterize are laid down from pictures
    // kept between paints; new pictures are made for no longer than the
    // window's pictureTimePerPaint, each layer left showing its former
    // picture where one fits, and reported by the next dirtyRects. A paint
    // that would outlast the window's timePerPaint paints the area a band
    // at a time from the top and leaves the rest as the window's pending
    // parts, which the next dirtyRects reports.
    static void drawWindow(Window& window, GraphicsContext& context, const Rect& area);
    // The same for the parts made of these rectangles.
    static void drawWindow(Window& window, GraphicsContext& context, const std::vector<Rect>& parts);
    // Where the window's pixels no longer show its layers, in base space:
    // where each layer that changed, moved, appeared or went was last drawn
    // and where it is now. The whole window after Window::setNeedsDisplay()
    // and while items glide; empty when nothing changed.
    static std::vector<Rect> dirtyRects(Window& window);
    // The layers the last dirtyRects looked at: those that changed and the
    // ones holding them, not all the window holds.
    static size_t layersLookedAtLast();
    // The view with all it holds, in its own bounds coordinates (user space
    // = the view's coordinates). The view's own frame, rotation and hidden
    // flag are left out, as when a view is cached into a bitmap; those of
    // its subviews count.
    static void drawView(View& view, GraphicsContext& context);
    // Only what lies in `area` (base space): layers wholly outside it,
    // shadows included, are skipped; the caller clips to it. Each layer
    // drawn is drawn as in a whole drawing, so that a surface drawn part by
    // part holds the same pixels.
    static void drawView(View& view, GraphicsContext& context, const Rect& area);
    // The same for a surface drawn in bands top to bottom, `area` one of
    // them: the pictures of the plain shadowed layers that reach a later
    // band are kept in `kept` for it instead of made again.
    static void drawView(View& view, GraphicsContext& context, const Rect& area, ShadowPictureStore* kept);
    // A layer tree in the layer's own coordinates, its own geometry left out.
    static void drawLayer(const Layer& layer, GraphicsContext& context);
};

}
