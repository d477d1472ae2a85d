#include "platform/net/PosixError.h"

#include <cstring>

namespace montrelle {

Error posixError(int errnum, const std::string& context)
{
    char buffer[256];
    // g++ defines _GNU_SOURCE, so this is the GNU strerror_r that answers a
    // pointer (to the buffer or to a static text), unlike the racy strerror.
    std::string message = strerror_r(errnum, buffer, sizeof buffer);
    if (!context.empty())
        message = context + ": " + message;
    return Error(PosixErrorDomain, errnum, std::move(message));
}

}
