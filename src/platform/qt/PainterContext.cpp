#include "platform/qt/PainterContext.h"

#include "platform/qt/GraphicsContextImpl.h"

namespace montrelle {

PainterContext::PainterContext(QPainter& painter, QRect deviceRect)
    : GraphicsContext(GraphicsContextImpl::forPainter(painter, deviceRect))
{
}

PainterContext::~PainterContext()
{
    auto& d = impl();
    while (!d.layers.empty())
        endTransparencyLayer();
    // Hands the painter back as it came: unwinds unbalanced saves, then the
    // save made on the way in.
    while (!d.savedStates.empty())
        restoreGState();
    d.basePainter->restore();
}

}
