/*
 * Measuring and drawing a text layer both pass the layer to TextLayerPainter, which breaks its
 * string into lines with Qt.
 */
#include "platform/gui/TextLayer.h"

#include "platform/qt/TextLayerPainter.h"

namespace montrelle {

TextLayer::TextLayer() = default;

// Width and height come back rounded up: the widest line, and the line spacing times the number of
// lines.
Size TextLayer::sizeThatFits(double width) const
{
    return TextLayerPainter::measure(*this, width);
}

void TextLayer::drawText(GraphicsContext& context) const
{
    TextLayerPainter::draw(*this, context);
}

}
