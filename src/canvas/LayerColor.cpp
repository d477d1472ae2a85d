#include "canvas/LayerColor.h"

namespace montrelle {

Color opaqueLayerColor(const Color& color)
{
    if (color.space() == Color::Space::Gray)
        return Color::gray(color.component(0), 1);
    Color rgb = color.toRGB();
    return Color::rgb(rgb.red(), rgb.green(), rgb.blue(), 1);
}

}
