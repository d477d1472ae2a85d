#include "platform/core/SystemError.h"

#include <cstring>

namespace montrelle {

std::string systemErrorText(int errnoValue)
{
    char buffer[256];
    // g++ defines _GNU_SOURCE, so this is the GNU strerror_r that answers a
    // pointer (to the buffer or to a static text), unlike the racy strerror.
    return strerror_r(errnoValue, buffer, sizeof buffer);
}

Error systemError(int errnoValue, const std::string& context)
{
    std::string message = systemErrorText(errnoValue);
    if (!context.empty())
        message = context + ": " + message;
    return Error(PosixErrorDomain, errnoValue, std::move(message));
}

}
