#pragma once

#include "platform/graphics/Color.h"

namespace montrelle {

// The colour a border, text or shadow layer gets from a user's colour:
// opaque, in RGB, or in grey when the colour is a grey. Colours of any other
// space are converted to RGB rather than refused.
Color opaqueLayerColor(const Color& color);
// The same at a fixed alpha: the user's colour's own alpha is never used.
Color layerColor(const Color& color, double alpha);

}
