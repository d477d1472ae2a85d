/*
 * Parses absolute URLs into scheme, user information, host, port, path, query and fragment,
 * resolves references against a parsed URL, and formats the parts back for request lines, Host
 * headers and CONNECT targets. parse takes the fragment off first, then the query, then an
 * authority when the rest begins with "//". Path, query and fragment keep their percent-escapes.
 * resolve sorts a reference into absolute, network-path or same-authority, parses each kind with
 * parse, and passes the resulting path through removeDotSegments. The formatting methods add the
 * IPv6 brackets back, since the host is stored without them, and fall back to defaultPort where no
 * port was written.
 */
#include "platform/net/Url.h"

#include <arpa/inet.h>

#include <cctype>
#include <vector>

#include "platform/core/AsciiText.h"

namespace montrelle {

namespace {

const char* const kDomain = "Url";

// Every error from parse and resolve has domain "Url" and code 1, so callers can tell them apart
// only by their message.
Error urlError(std::string message)
{
    return Error(kDomain, 1, std::move(message));
}

// Only a letter may open a scheme; later characters may also be digits, '+', '-' or '.'. For
// example "svn+ssh" passes, while "1http" fails on its first character. The cast keeps bytes above
// 0x7F from reaching isalpha as negative values.
bool isSchemeChar(char c, bool first)
{
    if (std::isalpha(static_cast<unsigned char>(c)))
        return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Letters, digits and "-._~" are the bytes that percentEncode always passes through unescaped.
bool isUnreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Refuses every byte up to and including space, plus DEL; bytes above 0x7F pass, so UTF-8 text is
// not refused here.
bool hasForbiddenChar(std::string_view text)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// Section 5.2.4 of the generic syntax.
std::string removeDotSegments(std::string_view input)
{
    // Segments are views into input, so input must outlive the loop. ".." pops the last kept
    // segment and is dropped at the root, so "/../x" gives "/x". Trace "/a/b/../c/./": a and b are
    // kept, ".." drops b, c is kept, "." is skipped, and the empty segment after the last slash is
    // kept, giving "/a/c/".
    std::vector<std::string_view> out;
    bool absolute = !input.empty() && input.front() == '/';
    size_t pos = absolute ? 1 : 0;
    bool trailingSlash = false;
    // The <= lets a final empty segment after a trailing slash be read, which keeps the trailing
    // slash in the result.
    while (pos <= input.size()) {
        size_t slash = input.find('/', pos);
        std::string_view segment = input.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        bool last = slash == std::string_view::npos;
        if (segment == ".") {
            trailingSlash = true;
        } else if (segment == "..") {
            if (!out.empty())
                out.pop_back();
            trailingSlash = true;
        } else {
            out.push_back(segment);
            trailingSlash = false;
        }
        if (last)
            break;
        pos = slash + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i)
            result += '/';
        result += out[i];
    }
    // A path ending in "." or ".." keeps a trailing slash, so "a/b/.." gives "a/". The back() test
    // avoids "//" when only the root "/" is left, as for "/a/..".
    if (trailingSlash && !result.empty() && result.back() != '/')
        result += '/';
    return result;
}

// An authority with an empty base path yields "/" + reference. Otherwise everything after the last
// slash of the base path is replaced: base "/a/b" with "c" gives "/a/c". A base path without a
// slash yields the reference alone.
std::string mergePaths(const Url& base, std::string_view reference)
{
    if (base.hasAuthority() && base.path().empty())
        return "/" + std::string(reference);
    size_t slash = base.path().rfind('/');
    if (slash == std::string::npos)
        return std::string(reference);
    return base.path().substr(0, slash + 1) + std::string(reference);
}

}

ErrorOr<Url> Url::parse(std::string_view text)
{
    if (text.empty())
        return urlError("The URL is empty.");
    if (hasForbiddenChar(text))
        return urlError("The URL holds a space or a control character.");
    // The scheme ends at the first colon anywhere in the text. A text whose first colon is not
    // preceded by valid scheme characters is refused.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return urlError("The URL has no scheme.");
    for (size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(text[i], i == 0))
            return urlError("The URL has no scheme.");
    }
    Url url;
    url.m_scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.m_fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        url.m_hasAuthority = true;
        rest = rest.substr(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        url.m_path = end == std::string_view::npos ? "" : std::string(rest.substr(end));
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            url.m_hasUserInfo = true;
            std::string_view info = authority.substr(0, at);
            size_t infoColon = info.find(':');
            url.m_user = std::string(info.substr(0, infoColon));
            if (infoColon != std::string_view::npos)
                url.m_password = std::string(info.substr(infoColon + 1));
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        bool hasPort = false;
        if (!authority.empty() && authority.front() == '[') {
            size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return urlError("The IPv6 address of the URL is not closed.");
            // The zone, if any, is cut off only for the inet_pton check; m_host keeps the whole
            // literal without brackets.
            std::string literal(authority.substr(1, close - 1));
            // A zone ("%25eth0") is not part of the address proper.
            std::string address = literal.substr(0, literal.find('%'));
            in6_addr parsed;
            if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
                return urlError("The URL has a malformed IPv6 address.");
            url.m_host = literal;
            url.m_ipv6 = true;
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return urlError("The URL has characters after its IPv6 address.");
                hasPort = true;
                portText = after.substr(1);
            }
        } else {
            size_t portColon = authority.rfind(':');
            if (portColon != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(portColon + 1);
                authority = authority.substr(0, portColon);
            }
            for (char c : authority) {
                if (c == '[' || c == ']' || c == '@' || c == ':')
                    return urlError("The URL's host holds a character that has no place there.");
            }
            url.m_host = std::string(authority);
        }
        // "http://host:/" names no port, as the generic syntax allows.
        if (hasPort && !portText.empty()) {
            // With at most five digits the value stays below 100000, so the int cannot overflow
            // before the range check.
            if (portText.size() > 5)
                return urlError("The URL's port is out of range.");
            int port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return urlError("The URL's port is not a number.");
                port = port * 10 + (c - '0');
            }
            if (port > 65535)
                return urlError("The URL's port is out of range.");
            url.m_port = port;
        }
    } else {
        // Without "//" the whole rest is the path: "mailto:a@b" has path "a@b" and no host.
        url.m_path = std::string(rest);
    }
    return url;
}

ErrorOr<Url> Url::resolve(std::string_view reference) const
{
    if (hasForbiddenChar(reference))
        return urlError("The URL holds a space or a control character.");
    // A reference with a scheme is absolute.
    size_t colon = reference.find(':');
    size_t firstDelimiter = reference.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && (firstDelimiter == std::string_view::npos || colon < firstDelimiter)) {
        bool scheme = true;
        for (size_t i = 0; i < colon; ++i)
            scheme = scheme && isSchemeChar(reference[i], i == 0);
        if (scheme) {
            // An absolute reference keeps nothing of this URL; only its dot segments are removed.
            Url url = MONTRELLE_TRY(parse(reference));
            url.m_path = removeDotSegments(url.m_path);
            return url;
        }
    }
    if (reference.substr(0, 2) == "//") {
        // A network-path reference borrows only this URL's scheme; authority, path and query all
        // come from the reference.
        Url url = MONTRELLE_TRY(parse(m_scheme + ":" + std::string(reference)));
        url.m_path = removeDotSegments(url.m_path);
        return url;
    }
    // Same authority: parse the reference's parts against a placeholder.
    auto parts = MONTRELLE_TRY(parse("x:" + std::string(reference)));
    Url url = *this;
    // The fragment always comes from the reference, and is cleared when the reference has none.
    url.m_fragment = parts.m_fragment;
    const std::string& refPath = parts.m_path;
    if (refPath.empty()) {
        if (parts.m_query)
            url.m_query = parts.m_query;
    } else {
        url.m_query = parts.m_query;
        url.m_path = removeDotSegments(refPath.front() == '/' ? refPath : mergePaths(*this, refPath));
    }
    return url;
}

int Url::defaultPort(std::string_view scheme)
{
    // The scheme is compared without regard to case, so "HTTPS" gives 443.
    std::string lower = asciiLowercase(scheme);
    if (lower == "http" || lower == "ws")
        return 80;
    if (lower == "https" || lower == "wss")
        return 443;
    if (lower == "ftp")
        return 21;
    if (lower == "socks")
        return 1080;
    return 0;
}

int Url::effectivePort() const
{
    return m_port ? *m_port : defaultPort(m_scheme);
}

bool Url::isHttp() const
{
    return equalsIgnoringAsciiCase(m_scheme, "http") || equalsIgnoringAsciiCase(m_scheme, "https");
}

bool Url::isSameOrigin(const Url& other) const
{
    return equalsIgnoringAsciiCase(m_scheme, other.m_scheme) && equalsIgnoringAsciiCase(m_host, other.m_host) && effectivePort() == other.effectivePort();
}

std::string Url::hostHeader() const
{
    std::string out = m_ipv6 ? "[" + m_host + "]" : m_host;
    if (m_port && *m_port != defaultPort(m_scheme))
        out += ":" + std::to_string(*m_port);
    return out;
}

std::string Url::authorityWithPort() const
{
    // The port is always written, taken from the default when none was given. A scheme with no
    // known default and no written port gives ":0".
    return (m_ipv6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(effectivePort());
}

std::string Url::requestTarget() const
{
    // The fragment is never part of a request target.
    std::string out = m_path.empty() ? "/" : m_path;
    if (m_query)
        out += "?" + *m_query;
    return out;
}

std::string Url::absoluteFormTarget() const
{
    std::string out = m_scheme + "://";
    out += m_ipv6 ? "[" + m_host + "]" : m_host;
    // A written port is kept even when it equals the scheme's default.
    if (m_port)
        out += ":" + std::to_string(*m_port);
    return out + requestTarget();
}

std::string Url::toString() const
{
    std::string out = m_scheme + ":";
    if (m_hasAuthority) {
        out += "//";
        if (m_hasUserInfo) {
            out += m_user;
            // An empty password is omitted, so "u:@h" prints back as "u@h". A present but empty
            // query or fragment still prints its '?' or '#'.
            if (!m_password.empty())
                out += ":" + m_password;
            out += "@";
        }
        out += m_ipv6 ? "[" + m_host + "]" : m_host;
        if (m_port)
            out += ":" + std::to_string(*m_port);
    }
    out += m_path;
    if (m_query)
        out += "?" + *m_query;
    if (m_fragment)
        out += "#" + *m_fragment;
    return out;
}

std::string Url::percentEncode(std::string_view text, std::string_view keep)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Escapes use upper-case hex: a space becomes "%20", and the byte 0xC3 becomes "%C3".
        // Bytes listed in keep, such as "/", pass through as they are.
        if (isUnreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Url::percentDecode(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            int high = i + 1 < text.size() ? value(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? value(text[i + 2]) : -1;
            // "%41" gives 'A'. "%4" at the end or "%zz" is copied literally. Each escape is
            // decoded once, so "%2541" gives "%41". The output may contain any byte, NUL included.
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}
