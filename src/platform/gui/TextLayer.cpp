#include "platform/gui/TextLayer.h"

namespace montrelle {

TextLayer::TextLayer() = default;

}
