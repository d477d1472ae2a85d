#pragma once

#include <string>

#include "platform/core/Error.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/Url.h"

namespace montrelle {

// The head of one HTTP/1.x request: method, URL, version and header fields.
// The body travels beside it, through the read stream.
class HttpRequestMessage {
public:
    enum class Version { Http10,
        Http11 };

    HttpRequestMessage(std::string method, Url url, Version version = Version::Http11);

    const std::string& method() const { return m_method; }
    const Url& url() const { return m_url; }
    Version version() const { return m_version; }
    const HttpHeaders& headers() const { return m_headers; }
    HttpHeaders& headers() { return m_headers; }
    ErrorOr<void> setHeader(std::string_view name, std::string_view value) { return m_headers.set(name, value); }

    // A method that is a token, and a URL with a host.
    ErrorOr<void> validate() const;
    bool isHead() const { return m_method == "HEAD"; }

    // Request line and header fields, ending with the empty line. A Host
    // field is put first when the caller gave none. `absoluteForm` is for an
    // HTTP proxy; `chunkedBody` announces a body of unknown length.
    std::string serializeHead(bool absoluteForm, bool chunkedBody) const;

private:
    std::string m_method;
    Url m_url;
    Version m_version;
    HttpHeaders m_headers;
};

}
