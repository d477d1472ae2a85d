/*
 * Only TextLayer's constructor is defined here, defaulted, out of line.
 */
#include "platform/TextLayer.h"

namespace montrelle {

TextLayer::TextLayer() = default;

}
