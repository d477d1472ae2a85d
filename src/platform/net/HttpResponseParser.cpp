/*
 * Parses an HTTP/1.x response as it arrives. parse gathers bytes into m_line up to each newline,
 * strips the LF and one CR, and hands the line to handleLine, which dispatches on m_state to the
 * status-line, header, chunk-size, chunk-end and trailer handlers. Body states are not line-based:
 * parse returns their bytes as a range of the caller's input, and consumeDirectBody counts them
 * against m_remaining. finishHeader chooses the framing when the blank line ends a head, or
 * restarts for a 1xx answer. parse returns early when the header completes, a body range is ready
 * or the message ends, so callers call it again with the input that is left.
 */
#include "platform/net/HttpResponseParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/AsciiText.h"
#include "platform/net/NetError.h"

namespace montrelle {

namespace {

// Caps one line, header or chunk-size alike, at 64 KiB, counting the bytes buffered across calls.
// The total size of a head is capped separately by kMaxHeaderBytes.
constexpr size_t kMaxLineBytes = 64 * 1024;

Error malformed(const std::string& why)
{
    return NetError::stream(NetError::MalformedResponse, "The server's response is malformed: " + why + ".");
}

// Splits a comma-separated field value and compares each trimmed element with the token, ignoring
// ASCII case. An absent field holds no token. For "Upgrade, Keep-Alive" and "keep-alive", the
// second element matches.
bool hasToken(const std::optional<std::string>& list, std::string_view token)
{
    if (!list)
        return false;
    std::string_view rest = *list;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        if (equalsIgnoringAsciiCase(trimmedWhitespace(rest.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}

HttpResponseParser::HttpResponseParser(bool requestWasHead)
    : m_requestWasHead(requestWasHead)
{
}

// Prepares for the response after an interim one. m_headerBytes restarts, so each head gets its
// own 256 KiB budget. m_sawAnyByte and m_headerComplete keep their values.
void HttpResponseParser::startResponse()
{
    m_response = HttpResponse {};
    m_state = State::StatusLine;
    m_headerBytes = 0;
}

ErrorOr<HttpResponseParser::Step> HttpResponseParser::parse(const uint8_t* data, size_t size, size_t maxBody)
{
    Step step;
    size_t pos = 0;
    // endOfInput uses this flag to tell a connection that sent nothing apart from one that was cut
    // short.
    if (size > 0)
        m_sawAnyByte = true;
    while (pos < size) {
        switch (m_state) {
        // Bytes after the end of the message are left unconsumed. consumed stops at pos, so the
        // caller keeps them.
        case State::Done:
            step.consumed = pos;
            return step;
        case State::Body:
        case State::ChunkData:
        case State::UntilClose: {
            // With no room for body, nothing is consumed, and the caller can retry with room.
            if (maxBody == 0) {
                step.consumed = pos;
                return step;
            }
            // Example: 1000 bytes left, maxBody 4096 and m_remaining 300 give a count of 300.
            // consumeDirectBody then moves Body to Done, or ChunkData to ChunkDataEnd. UntilClose
            // ignores m_remaining and takes all 1000.
            uint64_t count = std::min<uint64_t>(size - pos, maxBody);
            if (m_state != State::UntilClose)
                count = std::min(count, m_remaining);
            // Each call returns at most one body range, so the caller passes bytes on before the
            // parser reads further.
            step.bodyOffset = pos;
            step.bodyLength = static_cast<size_t>(count);
            pos += step.bodyLength;
            consumeDirectBody(step.bodyLength);
            step.consumed = pos;
            return step;
        }
        default:
            break;
        }

        const uint8_t* start = data + pos;
        const void* newline = std::memchr(start, '\n', size - pos);
        // take runs up to and including the newline. Without a newline it is all the rest, which
        // waits in m_line for more input.
        size_t take = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - start) + 1 : size - pos;
        bool inHeader = m_state == State::StatusLine || m_state == State::Headers || m_state == State::Trailers;
        if (inHeader) {
            // Counted before the line is known to be whole, with its line breaks, over the status
            // line, the fields and the trailers.
            m_headerBytes += take;
            if (m_headerBytes > kMaxHeaderBytes)
                return malformed("its header is larger than 256 KiB");
        }
        if (m_line.size() + take > kMaxLineBytes)
            return malformed("a line is longer than 64 KiB");
        m_line.append(reinterpret_cast<const char*>(start), take);
        pos += take;
        if (!newline)
            break;
        std::string line = std::move(m_line);
        m_line.clear();
        // pop_back drops the LF, and at most one CR goes after it, so a bare LF also ends a line.
        line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool wasComplete = m_headerComplete;
        MONTRELLE_TRY(handleLine(line));
        // Returning as soon as the head is whole lets the caller read responseHeader before any
        // body. An interim 1xx response leaves the flag false, so the loop goes straight on to the
        // next status line.
        if (m_headerComplete != wasComplete || m_state == State::Done) {
            step.consumed = pos;
            return step;
        }
    }
    step.consumed = pos;
    return step;
}

ErrorOr<void> HttpResponseParser::handleLine(std::string_view line)
{
    // A CR that remains after stripping the final one, or a NUL, rejects the line in every state.
    if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
        return malformed("a line holds a stray carriage return or NUL");
    switch (m_state) {
    case State::StatusLine:
        return handleStatusLine(line);
    case State::Headers:
        return handleHeaderLine(line);
    case State::ChunkSize:
        return handleChunkSize(line);
    case State::ChunkDataEnd:
        if (!line.empty())
            return malformed("a chunk is longer than its size says");
        m_state = State::ChunkSize;
        return {};
    // A trailer field is checked for a colon and then dropped. The empty line ends the message.
    case State::Trailers:
        if (line.empty())
            m_state = State::Done;
        else if (line.find(':') == std::string_view::npos)
            return malformed("a trailer field has no colon");
        return {};
    default:
        // The Body, ChunkData, UntilClose and Done states are handled in parse before any line is
        // cut, so no line arrives in them.
        return malformed("internal parser state");
    }
}

ErrorOr<void> HttpResponseParser::handleStatusLine(std::string_view line)
{
    // Blank lines between responses are tolerated, as HTTP/1.1 asks.
    if (line.empty())
        return {};
    // The line needs at least "HTTP/d.d ddd", twelve characters. In "HTTP/1.1 200 OK", positions 5
    // and 7 hold the version digits and positions 9 to 11 hold the code.
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(line[5])) || line[6] != '.'
        || !std::isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ')
        return malformed("the status line is not HTTP/1.x");
    // Only major version 1 passes. The minor digit is kept as sent, so HTTP/1.0 sets versionMinor
    // to 0 and isHttp10 becomes true.
    if (line[5] != '1')
        return malformed("the HTTP version is not 1.x");
    int code = 0;
    for (int i = 9; i < 12; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return malformed("the status code is not three digits");
        code = code * 10 + (line[i] - '0');
    }
    // Codes below 100 are refused. A thirteenth character, if present, must be the space before
    // the reason phrase.
    if (code < 100 || (line.size() > 12 && line[12] != ' '))
        return malformed("the status code is not three digits");
    m_response.versionMajor = 1;
    m_response.versionMinor = line[7] - '0';
    m_response.statusCode = code;
    m_response.statusLine = std::string(line);
    // The reason phrase starts at position 13. "HTTP/1.1 200 " gives an empty one.
    m_response.reasonPhrase = line.size() > 13 ? std::string(line.substr(13)) : std::string();
    m_state = State::Headers;
    return {};
}

ErrorOr<void> HttpResponseParser::handleHeaderLine(std::string_view line)
{
    if (line.empty())
        return finishHeader();
    // Obsolete line folding is refused rather than joined to the previous field.
    if (line.front() == ' ' || line.front() == '\t')
        return malformed("a header field is folded over lines");
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return malformed("a header field has no colon");
    std::string_view name = line.substr(0, colon);
    if (!HttpHeaders::isValidName(name))
        return malformed("a header field name is not a token");
    // The limit is checked before the field is added, so the 1001st field fails.
    if (m_response.headers.size() >= 1000)
        return malformed("it has more than 1000 header fields");
    // The value is trimmed of surrounding whitespace. An error from HttpHeaders::add becomes a
    // malformed-response error carrying its message.
    if (auto added = m_response.headers.add(name, trimmedWhitespace(line.substr(colon + 1))); added.isError())
        return malformed(added.error().message);
    return {};
}

ErrorOr<void> HttpResponseParser::finishHeader()
{
    int code = m_response.statusCode;
    // 101 is refused because the request never asks to switch protocols. Any other 1xx resets the
    // parser to read the next response from its status line.
    if (code < 200) {
        if (code == 101)
            return malformed("the server switched protocols unasked");
        // An interim answer (100 Continue, 103 Early Hints): the final one follows.
        startResponse();
        return {};
    }
    m_headerComplete = true;
    // A HEAD request, or a 204 or 304 answer, has no body whatever the Content-Length says, so the
    // message is done at the blank line.
    if (m_requestWasHead || code == 204 || code == 304) {
        m_framing = Framing::None;
        m_state = State::Done;
        return {};
    }
    auto transferEncoding = m_response.headers.get("Transfer-Encoding");
    auto contentLength = m_response.headers.get("Content-Length");
    if (transferEncoding) {
        // A length beside a transfer coding is a smuggling attempt or a
        // broken proxy: the coding decides, and the connection is not reused.
        m_ambiguousFraming = contentLength.has_value();
        std::string_view codings = *transferEncoding;
        // Only the last coding decides. "gzip, chunked" is read as chunked, while "chunked, gzip"
        // or "gzip" alone is read until the close.
        size_t comma = codings.rfind(',');
        std::string_view last = trimmedWhitespace(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
        if (equalsIgnoringAsciiCase(last, "chunked")) {
            m_framing = Framing::Chunked;
            m_state = State::ChunkSize;
        } else {
            m_framing = Framing::UntilClose;
            m_state = State::UntilClose;
        }
        return {};
    }
    if (contentLength) {
        auto length = HttpHeaders::parseContentLength(*contentLength);
        // Any value that HttpHeaders::parseContentLength rejects makes the whole response
        // malformed.
        if (!length)
            return malformed("the Content-Length is not one decimal number");
        m_framing = Framing::ContentLength;
        m_remaining = *length;
        // A zero length completes the message at the blank line, and no body state is entered.
        m_state = m_remaining == 0 ? State::Done : State::Body;
        return {};
    }
    // With neither field, the body ends only when the peer closes, and connectionReusable then
    // refuses reuse.
    m_framing = Framing::UntilClose;
    m_state = State::UntilClose;
    return {};
}

ErrorOr<void> HttpResponseParser::handleChunkSize(std::string_view line)
{
    size_t end = 0;
    uint64_t size = 0;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) {
        // At most 15 hex digits are read, so the size stays below 2^60 and the multiply cannot
        // overflow. A sixteenth digit is refused.
        if (end >= 15)
            return malformed("a chunk size is too large");
        char c = line[end];
        // Example: "1A" gives 1 * 16 + 10 = 26.
        size = size * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (asciiLower(c) - 'a' + 10));
        ++end;
    }
    if (end == 0)
        return malformed("a chunk size is not hexadecimal");
    // After the digits, only whitespace or a ';' extension may follow, and the extension is
    // ignored.
    std::string_view rest = trimmedWhitespace(line.substr(end));
    if (!rest.empty() && rest.front() != ';')
        return malformed("a chunk size is followed by something other than an extension");
    // A zero size is the last chunk, and trailer fields follow it.
    if (size == 0) {
        m_state = State::Trailers;
        return {};
    }
    m_remaining = size;
    m_state = State::ChunkData;
    return {};
}

ErrorOr<void> HttpResponseParser::endOfInput()
{
    if (m_state == State::Done)
        return {};
    // For a body that runs until the close, the close is its end.
    if (m_state == State::UntilClose) {
        m_state = State::Done;
        return {};
    }
    // A connection that closed before sending any byte is reported as lost, not as truncated.
    if (!m_sawAnyByte)
        return NetError::stream(NetError::ConnectionLost, "The network connection was lost.");
    return NetError::stream(NetError::TruncatedResponse, m_headerComplete ? "The connection closed before the end of the response body." : "The connection closed inside the response header.");
}

uint64_t HttpResponseParser::directBodyAvailable() const
{
    // A half-read line means the next socket bytes continue that line, so none of them may be
    // taken as body.
    if (!m_line.empty())
        return 0;
    switch (m_state) {
    case State::Body:
    case State::ChunkData:
        // For a chunk, only what is left of the current chunk counts. The next size line must
        // still pass through parse.
        return m_remaining;
    case State::UntilClose:
        return UINT64_MAX;
    default:
        return 0;
    }
}

void HttpResponseParser::consumeDirectBody(size_t count)
{
    m_bodyBytes += count;
    if (m_state == State::UntilClose)
        return;
    // The clamp keeps an oversized count from wrapping m_remaining. At zero, a fixed-length body
    // is done, and a chunk waits in ChunkDataEnd for its empty line.
    m_remaining -= std::min<uint64_t>(count, m_remaining);
    if (m_remaining == 0)
        m_state = m_state == State::Body ? State::Done : State::ChunkDataEnd;
}

bool HttpResponseParser::connectionReusable() const
{
    // Reuse needs a complete message whose end the framing marked. A body that ran until the
    // close, or a length beside a transfer coding, rules it out.
    if (m_state != State::Done || m_framing == Framing::UntilClose || m_ambiguousFraming)
        return false;
    auto connection = m_response.headers.get("Connection");
    if (hasToken(connection, "close"))
        return false;
    // A "close" token always forbids reuse. HTTP/1.1 is persistent by default, while HTTP/1.0
    // needs an explicit keep-alive token, so "HTTP/1.0 200" with "Connection: Keep-Alive" is
    // reusable.
    return !m_response.isHttp10() || hasToken(connection, "keep-alive");
}

}
