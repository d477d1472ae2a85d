/*
 * Joins an error's message with each cause's message, outermost first, separated by ": ".
 */
#include "platform/core/Error.h"

namespace montrelle {

std::string Error::fullDescription() const
{
    std::string text = message;
    for (auto cause = underlying; cause; cause = cause->underlying) {
        text += ": ";
        text += cause->message;
    }
    return text;
}

}
