/*
 * Builds stream errors that keep their own copy of the failing layer's error, and tells whether an
 * error carries an SSL code.
 */
#include "platform/net/NetError.h"

namespace montrelle::NetError {

Error stream(StreamCode code, const std::string& message, const Error* underlying)
{
    return Error(StreamDomain, code, message, underlying ? std::make_shared<const Error>(*underlying) : nullptr);
}

bool isSslError(const Error& error)
{
    return error.domain == SslDomain && error.code >= -9818 && error.code <= -9800;
}

}
