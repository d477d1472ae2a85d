#pragma once

namespace montrelle {

// The error domain of every failure the HTTP client reports, and the codes
// its parts share.
inline constexpr const char* NetworkRequestErrorDomain = "HttpRequestErrorDomain";

enum HttpErrorCode {
    HttpCompressionFailureError = 11,
};

}
