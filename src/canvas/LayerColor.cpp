/*
 * Builds layer colours by keeping a grey colour in grey and converting every other colour to RGB,
 * at the alpha asked for.
 */
#include "canvas/LayerColor.h"

namespace montrelle {

Color opaqueLayerColor(const Color& color)
{
    return layerColor(color, 1);
}

Color layerColor(const Color& color, double alpha)
{
    if (color.space() == Color::Space::Gray)
        return Color::gray(color.component(0), alpha);
    Color rgb = color.toRGB();
    return Color::rgb(rgb.red(), rgb.green(), rgb.blue(), alpha);
}

}
