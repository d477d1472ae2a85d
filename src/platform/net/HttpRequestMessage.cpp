/*
 * Checks a request head and writes it out as HTTP/1.x text. validate refuses a method that is not
 * a token, and a URL with no authority, an empty host or a port that is not positive.
 * serializeHead builds the request line, then a Host field when the caller set none, then the
 * caller's fields in their order, then the optional chunked announcement and the empty line that
 * ends the head.
 */
#include "platform/net/HttpRequestMessage.h"

#include "platform/net/NetError.h"

namespace montrelle {

HttpRequestMessage::HttpRequestMessage(std::string method, Url url, Version version)
    : m_method(std::move(method))
    , m_url(std::move(url))
    , m_version(version)
{
}

ErrorOr<void> HttpRequestMessage::validate() const
{
    if (!HttpHeaders::isValidName(m_method))
        return NetError::stream(NetError::InvalidRequest, "The request method \"" + m_method + "\" is not a valid token.");
    if (!m_url.hasAuthority() || m_url.host().empty())
        return NetError::stream(NetError::InvalidRequest, "The URL " + m_url.toString() + " names no host.");
    if (m_url.effectivePort() <= 0)
        return NetError::stream(NetError::InvalidRequest, "The URL " + m_url.toString() + " names no port.");
    return {};
}

std::string HttpRequestMessage::serializeHead(bool absoluteForm, bool chunkedBody) const
{
    std::string out;
    out.reserve(256);
    out += m_method;
    out += ' ';
    // An HTTP proxy needs the absolute-form target, which carries scheme and host. Otherwise the
    // URL's own request target is used.
    out += absoluteForm ? m_url.absoluteFormTarget() : m_url.requestTarget();
    out += m_version == Version::Http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
    // A Host field the caller set is written in its own place among the fields, not moved to the
    // front.
    if (!m_headers.contains("Host"))
        out += "Host: " + m_url.hostHeader() + "\r\n";
    for (const auto& field : m_headers.fields()) {
        out += field.name;
        out += ": ";
        out += field.value;
        out += "\r\n";
    }
    // Only this announcement is added here. A Content-Length must already be among the caller's
    // fields.
    if (chunkedBody)
        out += "Transfer-Encoding: chunked\r\n";
    out += "\r\n";
    return out;
}

}
