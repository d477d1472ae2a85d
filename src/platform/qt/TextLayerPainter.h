#pragma once

#include <QFont>

namespace montrelle {

class Font;
class GraphicsContext;
class TextLayer;

// Lays a text layer's string out in its bounds and draws it through the
// context's painter, upright in our y-up space.
class TextLayerPainter {
public:
    static void draw(const TextLayer& layer, GraphicsContext& context);
    // The installed face for a font name at a size in points (one point is
    // one unit of the drawing space, whatever the device's resolution).
    static QFont qtFont(const Font& font, double pointSize, double deviceDpi);
};

}
