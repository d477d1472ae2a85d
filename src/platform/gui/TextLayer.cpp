/*
 * Builds text layers with their defaults and measures their string through TextLayerPainter.
 */
#include "platform/gui/TextLayer.h"

#include "platform/qt/TextLayerPainter.h"

namespace montrelle {

TextLayer::TextLayer() = default;

Size TextLayer::sizeThatFits(double width) const
{
    return TextLayerPainter::measure(*this, width);
}

}
