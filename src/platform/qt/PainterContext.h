#pragma once

#include <QPainter>

#include "platform/graphics/GraphicsContext.h"

namespace montrelle {

// A graphics context over a painter that a widget or a printer owns: it
// flips the painter's y-down device into our y-up space once, here.
// The painter must stay active while the context lives.
class PainterContext final : public GraphicsContext {
public:
    // deviceRect is the painter's surface in its own (y-down) units.
    PainterContext(QPainter& painter, QRect deviceRect);
    ~PainterContext() override;
};

}
