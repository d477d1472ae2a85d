#pragma once

#include <QFont>

namespace montrelle {

class Font;
class GraphicsContext;
struct Size;
class TextLayer;

// Lays a text layer's string out in its bounds and draws it through the
// context's painter, upright in our y-up space.
class TextLayerPainter {
public:
    static void draw(const TextLayer& layer, GraphicsContext& context);
    // The room the layer's string takes drawn as draw() draws it, wrapped
    // at the given width when the layer wraps: the widest line and the
    // lines' height, rounded up to whole points so that bounds of that size
    // neither wrap nor truncate it. An empty string is one empty line.
    static Size measure(const TextLayer& layer, double width);
    // The installed face for a font name at a size in points (one point is
    // one unit of the drawing space, whatever the device's resolution).
    static QFont qtFont(const Font& font, double pointSize, double deviceDpi);
};

}
