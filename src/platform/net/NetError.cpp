#include "platform/net/NetError.h"

#include <cstring>

namespace montrelle::NetError {

Error posix(int errnoValue, const std::string& context)
{
    char buffer[256];
    // g++ defines _GNU_SOURCE, so this is the GNU strerror_r that answers a
    // pointer (to the buffer or to a static text), unlike the racy strerror.
    std::string message = strerror_r(errnoValue, buffer, sizeof buffer);
    if (!context.empty())
        message = context + ": " + message;
    return Error(PosixDomain, errnoValue, std::move(message));
}

Error stream(StreamCode code, const std::string& message, const Error* underlying)
{
    return Error(StreamDomain, code, message, underlying ? std::make_shared<const Error>(*underlying) : nullptr);
}

bool isSslError(const Error& error)
{
    return error.domain == SslDomain && error.code >= -9818 && error.code <= -9800;
}

}
