#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/Error.h"
#include "platform/net/HttpResponse.h"

namespace montrelle {

// Reads one HTTP/1.x response from bytes as they arrive, in pieces of any
// size. Interim (1xx) responses are skipped. Body bytes are handed back as
// a range of the caller's own input, so a caller can move them on without a
// copy; a caller that reads the socket itself can take an unframed stretch
// of body straight into its own buffer (directBodyAvailable).
class HttpResponseParser {
public:
    enum class Framing { Unknown,
        None,
        ContentLength,
        Chunked,
        UntilClose };

    struct Step {
        size_t consumed = 0; // input used, body range included
        size_t bodyOffset = 0;
        size_t bodyLength = 0;
    };

    // `requestWasHead`: the response carries no body whatever its header says.
    explicit HttpResponseParser(bool requestWasHead = false);

    // Consumes input until the header of the final response becomes
    // complete, a body range is ready (at most `maxBody` bytes), the message
    // ends or the input runs out; call again with the rest.
    ErrorOr<Step> parse(const uint8_t* data, size_t size, size_t maxBody = SIZE_MAX);

    // The peer closed the connection: completes a body that runs until the
    // close, and is an error anywhere else before the message is complete.
    ErrorOr<void> endOfInput();

    bool headerComplete() const { return m_headerComplete; }
    bool messageComplete() const { return m_state == State::Done; }
    bool startedResponse() const { return m_sawAnyByte; }
    const HttpResponse& response() const { return m_response; }
    Framing framing() const { return m_framing; }
    uint64_t bodyBytes() const { return m_bodyBytes; }

    // Bytes that may be read from the connection as body as they are, with
    // no framing in between; 0 when none may (chunked, or complete).
    uint64_t directBodyAvailable() const;
    void consumeDirectBody(size_t count);

    // The message is complete and neither its version, its Connection field
    // nor its framing stop the connection from carrying another exchange.
    bool connectionReusable() const;

    static constexpr size_t kMaxHeaderBytes = 256 * 1024;

private:
    enum class State { StatusLine,
        Headers,
        Body,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        UntilClose,
        Done };

    ErrorOr<void> handleLine(std::string_view line);
    ErrorOr<void> handleStatusLine(std::string_view line);
    ErrorOr<void> handleHeaderLine(std::string_view line);
    ErrorOr<void> handleChunkSize(std::string_view line);
    ErrorOr<void> finishHeader();
    void startResponse();

    bool m_requestWasHead;
    State m_state = State::StatusLine;
    Framing m_framing = Framing::Unknown;
    HttpResponse m_response;
    std::string m_line;
    std::string m_lastHeaderName;
    size_t m_headerBytes = 0;
    bool m_headerComplete = false;
    bool m_sawAnyByte = false;
    bool m_ambiguousFraming = false;
    uint64_t m_remaining = 0;
    uint64_t m_bodyBytes = 0;
};

}
