#pragma once

#include <string>

#include "platform/net/HttpHeaders.h"

namespace montrelle {

// The head of an HTTP/1.x response as read from the wire.
struct HttpResponse {
    int versionMajor = 1;
    int versionMinor = 1;
    int statusCode = 0;
    // The whole status line, without its line break ("HTTP/1.1 200 OK").
    std::string statusLine;
    std::string reasonPhrase;
    HttpHeaders headers;

    bool isHttp10() const { return versionMajor == 1 && versionMinor == 0; }
};

}
