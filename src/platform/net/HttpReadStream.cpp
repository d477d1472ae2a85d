/*
 * Sends one HTTP request and hands its response body to the caller through read, moving through
 * phases from Resolving, Connecting, ProxyHandshake and TlsHandshake to Sending, ReadingHead and
 * Body, then Done, Failed or Closed. onFdEvent dispatches each socket event on the phase, and each
 * step either finishes and calls the next one or calls watch and returns to wait for readiness.
 * Events for the client are collected as bits and delivered by one posted callback on the run
 * loop, and every callback holds only a weak pointer, so a destroyed stream is never called. A
 * kept-alive connection comes from and returns to HttpConnectionPool under poolKey.
 */
#include "platform/net/HttpReadStream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/core/AsciiText.h"
#include "platform/core/SystemError.h"
#include "platform/net/HttpConnectionPool.h"
#include "platform/net/NetError.h"
#include "platform/net/ProxyHandshake.h"

namespace montrelle {

namespace {

// Input is read in pieces this large: big reads keep the system-call count
// per megabyte low.
constexpr size_t kInputBufferSize = 256 * 1024;
// Size of each request-body piece read from m_body; with chunked coding each piece becomes one
// chunk.
constexpr size_t kBodyPieceSize = 64 * 1024;

// The errno values that connectionError turns into ConnectionLost when no answer has started.
bool isLostConnectionErrno(int code)
{
    return code == ECONNRESET || code == EPIPE || code == ENOTCONN || code == ECONNABORTED;
}

}

// Construction goes through a shared_ptr because the callbacks use weak_from_this and deliver uses
// shared_from_this, which both need that ownership.
std::shared_ptr<HttpReadStream> HttpReadStream::create(HttpRequestMessage message, std::shared_ptr<HttpBodySource> body)
{
    return std::shared_ptr<HttpReadStream>(new HttpReadStream(std::move(message), std::move(body)));
}

HttpReadStream::HttpReadStream(HttpRequestMessage message, std::shared_ptr<HttpBodySource> body)
    : m_message(std::move(message))
    , m_body(std::move(body))
{
}

HttpReadStream::~HttpReadStream()
{
    close();
}

bool HttpReadStream::usesTls() const
{
    return asciiLowercase(m_message.url().scheme()) == "https";
}

std::string HttpReadStream::poolKey() const
{
    const Url& url = m_message.url();
    std::string key = asciiLowercase(url.scheme()) + "://" + url.host() + ":" + std::to_string(url.effectivePort());
    key += "|" + m_proxy.fingerprint();
    if (usesTls())
        key += "|" + m_tls.fingerprint();
    return key + "|tag=" + m_tag;
}

void HttpReadStream::schedule(RunLoop& loop)
{
    // Moving to another loop first removes the fd source from the old one.
    if (m_scheduled && m_loop.get() != &loop)
        unschedule();
    m_loop = loop.shared_from_this();
    m_scheduled = true;
    // open ran while unscheduled and left the start to this call.
    if (m_opened && !m_begun) {
        begin();
        return;
    }
    // Re-arms the events that unschedule kept.
    if (m_wantEvents)
        watch(m_wantEvents);
    // Bytes already in m_in or held inside TLS bring no fd event, so availability is flagged here.
    if (m_phase == Phase::Body && (m_inStart < m_inEnd || (m_connection && m_connection->hasPendingInput())))
        m_pendingEvents |= HasBytesAvailable;
    if (m_pendingEvents && !m_deliveryPosted) {
        m_deliveryPosted = true;
        m_loop->post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->deliverPending();
        });
    }
}

void HttpReadStream::unschedule()
{
    // stopWatching clears m_wantEvents; keeping it lets the next schedule restore the same wait.
    uint32_t wanted = m_wantEvents;
    stopWatching();
    m_wantEvents = wanted;
    m_scheduled = false;
}

// Returns false on a second call and on an invalid request. The error is recorded without an
// event, since the false return tells the caller.
bool HttpReadStream::open()
{
    if (m_opened)
        return false;
    m_opened = true;
    auto valid = m_message.validate();
    if (!valid.isError() && !m_message.url().isHttp())
        valid = NetError::stream(NetError::InvalidRequest, "The scheme \"" + m_message.url().scheme() + "\" is not HTTP.");
    // HTTP/1.0 has no chunked coding, and startSending picks chunked when the body size is unknown
    // and no Content-Length is given.
    if (!valid.isError() && m_body && !m_body->size() && !m_message.headers().contains("Content-Length")
        && m_message.version() == HttpRequestMessage::Version::Http10)
        valid = NetError::stream(NetError::InvalidRequest, "An HTTP/1.0 request needs the length of its body.");
    if (valid.isError()) {
        fail(valid.error(), false);
        return false;
    }
    // Set even when not scheduled, so status already reports Opening.
    m_phase = Phase::Resolving;
    if (m_scheduled)
        begin();
    return true;
}

void HttpReadStream::begin()
{
    m_begun = true;
    // A pooled connection skips resolving, connecting, the proxy handshake and TLS, so the
    // absolute request form that startProxyHandshake would set is worked out here.
    if (m_persistent) {
        if (auto pooled = HttpConnectionPool::shared().take(poolKey())) {
            m_connection = std::move(pooled);
            m_serial = m_connection->serial();
            m_reused = true;
            m_absoluteForm = m_proxy.isSet() && !usesTls()
                && (m_proxy.type == ProxySettings::Type::Http || m_proxy.type == ProxySettings::Type::Https);
            startSending();
            return;
        }
    }
    const Url& url = m_message.url();
    // With a proxy, the proxy's address is resolved and connected to, not the origin's.
    std::string host = m_proxy.isSet() ? m_proxy.host : url.host();
    int port = m_proxy.isSet() ? m_proxy.port : url.effectivePort();
    m_phase = Phase::Resolving;
    AddressResolver::resolve(host, port, m_loop, [weak = weak_from_this()](ErrorOr<std::vector<AddressResolver::Address>> result) {
        if (auto self = weak.lock())
            self->onResolved(std::move(result));
    });
}

void HttpReadStream::onResolved(ErrorOr<std::vector<AddressResolver::Address>> result)
{
    // Drops a result that arrives after fail or close has moved the phase on.
    if (m_phase != Phase::Resolving)
        return;
    if (result.isError()) {
        fail(result.error());
        return;
    }
    m_addresses = result.releaseValue();
    m_addressIndex = 0;
    m_phase = Phase::Connecting;
    connectNext();
}

void HttpReadStream::connectNext()
{
    // Tries the addresses in order. Each one either connects at once, is in progress (wait for
    // writable), or fails and the next one is tried.
    while (m_addressIndex < m_addresses.size()) {
        const auto& address = m_addresses[m_addressIndex];
        int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lastConnectError = systemError(errno, "Cannot make a socket");
            ++m_addressIndex;
            continue;
        }
        int one = 1;
        // Lets the request head and small chunks leave without waiting to be coalesced; the result
        // is not checked.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
            connected(fd);
            return;
        }
        if (errno == EINPROGRESS) {
            m_connectingFd = fd;
            // Watched through a connection object so the descriptor is
            // closed on every way out.
            m_connection = std::make_shared<NetConnection>(fd);
            watch(RunLoop::Writable);
            return;
        }
        m_lastConnectError = systemError(errno, "Cannot connect");
        ::close(fd);
        ++m_addressIndex;
    }
    // With an empty address list there is no last error, so EHOSTUNREACH is reported.
    fail(m_lastConnectError ? *m_lastConnectError : systemError(EHOSTUNREACH, "Cannot connect"));
}

// Called when the non-blocking connect becomes writable; SO_ERROR tells whether it succeeded.
void HttpReadStream::onConnectReady()
{
    int status = 0;
    socklen_t length = sizeof status;
    getsockopt(m_connectingFd, SOL_SOCKET, SO_ERROR, &status, &length);
    if (status != 0) {
        m_lastConnectError = systemError(status, "Cannot connect");
        stopWatching();
        // Releasing the connection object closes the failed descriptor before the next address
        // gets its own.
        m_connection.reset();
        m_connectingFd = -1;
        ++m_addressIndex;
        connectNext();
        return;
    }
    m_connectingFd = -1;
    m_serial = m_connection->serial();
    if (m_proxy.isSet())
        startProxyHandshake();
    else
        afterTunnel();
}

void HttpReadStream::connected(int fd)
{
    m_connection = std::make_shared<NetConnection>(fd);
    m_serial = m_connection->serial();
    if (m_proxy.isSet())
        startProxyHandshake();
    else
        afterTunnel();
}

void HttpReadStream::startProxyHandshake()
{
    m_phase = Phase::ProxyHandshake;
    m_out.clear();
    m_outOffset = 0;
    // Without a tunnel the request goes to the proxy itself, in absolute form unless the proxy
    // type is None.
    if (!ProxyHandshake::needsTunnel(m_proxy.type, usesTls())) {
        m_absoluteForm = m_proxy.type != ProxySettings::Type::None;
        afterTunnel();
        return;
    }
    m_handshake = std::make_unique<ProxyHandshake>(m_proxy.type, m_message.url());
    if (auto* error = m_handshake->error()) {
        fail(*error);
        return;
    }
    m_out = m_handshake->takeOutgoing();
    driveProxy();
}

// Loops until the handshake needs the network: flush what it wants sent, feed it buffered input,
// act on its state, then read more.
void HttpReadStream::driveProxy()
{
    for (;;) {
        Flush flushed = flushOut();
        if (flushed == Flush::Failed)
            fail(NetError::stream(NetError::ProxyFailure, "The proxy closed the connection during its handshake.", &*m_writeError));
        if (flushed != Flush::Done)
            return;
        // receive returns how many bytes it took; anything after the proxy's reply stays in m_in
        // for the TLS or HTTP stage.
        m_inStart += m_handshake->receive(m_in.data() + m_inStart, m_inEnd - m_inStart);
        switch (m_handshake->state()) {
        case ProxyHandshake::State::Tunnelled:
            m_handshake.reset();
            afterTunnel();
            return;
        case ProxyHandshake::State::Refused:
            // The proxy's refusal is the answer the caller gets; the
            // connection is not reused.
            m_tunnelRefused = true;
            // The handshake's parser holds the refusal response, which is then read as the body.
            m_parser = m_handshake->takeRefusal();
            m_handshake.reset();
            enterBody();
            return;
        case ProxyHandshake::State::Failed:
            fail(*m_handshake->error());
            return;
        case ProxyHandshake::State::AwaitingReply:
            break;
        }
        if (auto more = m_handshake->takeOutgoing(); !more.empty()) {
            m_out = std::move(more);
            m_outOffset = 0;
            continue;
        }
        auto result = fillInput();
        if (result.status == NetConnection::Io::Done)
            continue;
        if (result.status == NetConnection::Io::WantRead || result.status == NetConnection::Io::WantWrite) {
            watch(RunLoop::Readable);
            return;
        }
        fail(NetError::stream(NetError::ProxyFailure, "The proxy closed the connection during its handshake.", result.status == NetConnection::Io::Failed ? &result.error : nullptr));
        return;
    }
}

void HttpReadStream::afterTunnel()
{
    if (!usesTls()) {
        startSending();
        return;
    }
    m_phase = Phase::TlsHandshake;
    // TLS starts with the origin's host, not the proxy's, since the tunnel leads to the origin.
    if (auto started = m_connection->startTls(m_message.url().host(), m_tls); started.isError()) {
        fail(started.error());
        return;
    }
    driveHandshake();
}

// Re-entered from onFdEvent while the phase is TlsHandshake, until the handshake is Done or fails.
void HttpReadStream::driveHandshake()
{
    auto result = m_connection->handshake();
    switch (result.status) {
    case NetConnection::Io::Done:
        startSending();
        return;
    case NetConnection::Io::WantRead:
        watch(RunLoop::Readable);
        return;
    case NetConnection::Io::WantWrite:
        watch(RunLoop::Writable);
        return;
    default:
        fail(result.error);
        return;
    }
}

void HttpReadStream::startSending()
{
    m_phase = Phase::Sending;
    // A known body size becomes Content-Length; an unknown one switches to chunked coding.
    if (m_body && !m_message.headers().contains("Content-Length")) {
        if (auto size = m_body->size())
            (void)m_message.headers().set("Content-Length", std::to_string(*size));
        else
            m_chunked = true;
    }
    m_out = m_message.serializeHead(m_absoluteForm, m_chunked);
    m_outOffset = 0;
    m_outBodyBytes = 0;
    // The parser is told about HEAD because that response carries no body whatever its headers
    // say.
    m_parser = std::make_unique<HttpResponseParser>(m_message.isHead());
    writeSome();
}

// Pending leaves m_outOffset in place, so the next event resumes where the write stopped; TLS may
// need a read before it can write.
HttpReadStream::Flush HttpReadStream::flushOut()
{
    while (m_outOffset < m_out.size()) {
        auto result = m_connection->write(reinterpret_cast<const uint8_t*>(m_out.data()) + m_outOffset, m_out.size() - m_outOffset);
        switch (result.status) {
        case NetConnection::Io::Done:
            m_outOffset += result.count;
            break;
        case NetConnection::Io::WantWrite:
            watch(RunLoop::Writable);
            return Flush::Pending;
        case NetConnection::Io::WantRead:
            watch(RunLoop::Readable);
            return Flush::Pending;
        case NetConnection::Io::Closed:
            m_writeError = systemError(EPIPE, "Writing to the connection failed");
            return Flush::Failed;
        case NetConnection::Io::Failed:
            m_writeError = result.error;
            return Flush::Failed;
        }
    }
    m_out.clear();
    m_outOffset = 0;
    return Flush::Done;
}

void HttpReadStream::writeSome()
{
    for (;;) {
        Flush flushed = flushOut();
        if (flushed == Flush::Failed) {
            // A server may answer early (413, 401...) and stop reading the
            // body: its answer, if it sent one, is worth more than the
            // write error.
            m_phase = Phase::ReadingHead;
            readHead();
            return;
        }
        if (flushed != Flush::Done)
            return;
        // Body bytes are counted only once flushed, and chunk framing is not counted.
        m_bodyBytesWritten += m_outBodyBytes;
        m_outBodyBytes = 0;
        if (!m_body || m_bodyDone)
            break;
        // Paused (a throttled upload): the next piece waits until the stream
        // is scheduled again.
        if (!m_scheduled) {
            m_wantEvents = RunLoop::Writable;
            return;
        }
        std::string piece(kBodyPieceSize, '\0');
        ssize_t count = m_body->read(reinterpret_cast<uint8_t*>(piece.data()), piece.size());
        if (count < 0) {
            Error cause = m_body->error();
            fail(NetError::stream(NetError::BodyStreamFailure, "The request body could not be read.", &cause));
            return;
        }
        piece.resize(static_cast<size_t>(count));
        // A read of zero ends the body; chunked coding still needs its last chunk, which the next
        // turn of the loop flushes before breaking.
        if (count == 0) {
            m_bodyDone = true;
            if (m_chunked)
                m_out = "0\r\n\r\n";
            continue;
        }
        m_outBodyBytes = piece.size();
        if (m_chunked) {
            char size[32];
            // The chunk size is in hex: a full 65536-byte piece gets "10000\r\n".
            snprintf(size, sizeof size, "%zx\r\n", piece.size());
            m_out = size + piece + "\r\n";
        } else {
            m_out = std::move(piece);
        }
    }
    m_phase = Phase::ReadingHead;
    readHead();
}

// Resets the offsets when everything is consumed, moves unread bytes to the front when the tail is
// full, and doubles the buffer when unread bytes fill it all. For example, with 256 KiB, start 100
// KiB and end 256 KiB, 156 KiB move to the front and end becomes 156 KiB.
NetConnection::Result HttpReadStream::fillInput()
{
    if (m_inStart == m_inEnd)
        m_inStart = m_inEnd = 0;
    if (m_in.size() < kInputBufferSize)
        m_in.resize(kInputBufferSize);
    if (m_inEnd == m_in.size() && m_inStart > 0) {
        std::memmove(m_in.data(), m_in.data() + m_inStart, m_inEnd - m_inStart);
        m_inEnd -= m_inStart;
        m_inStart = 0;
    }
    if (m_inEnd == m_in.size())
        m_in.resize(m_in.size() * 2);
    auto result = m_connection->read(m_in.data() + m_inEnd, m_in.size() - m_inEnd);
    if (result.status == NetConnection::Io::Done)
        m_inEnd += result.count;
    return result;
}

Error HttpReadStream::connectionError(const Error& error) const
{
    // Before the first byte of an answer, a reset or a broken pipe means the
    // server dropped the connection (typically a kept-alive one it had
    // timed out): say so, so the caller may retry on a fresh connection.
    bool answered = m_parser && m_parser->startedResponse();
    if (!answered && error.domain == PosixErrorDomain && isLostConnectionErrno(error.code))
        return NetError::stream(NetError::ConnectionLost, "The network connection was lost.", &error);
    return error;
}

void HttpReadStream::readHead()
{
    for (;;) {
        if (m_inStart < m_inEnd) {
            // The last argument is the room for body bytes, as in drainBuffered; 0 keeps body
            // bytes in m_in for read.
            auto step = m_parser->parse(m_in.data() + m_inStart, m_inEnd - m_inStart, 0);
            if (step.isError()) {
                fail(step.error());
                return;
            }
            m_inStart += step->consumed;
            if (m_parser->headerComplete()) {
                enterBody();
                return;
            }
        }
        auto result = fillInput();
        switch (result.status) {
        case NetConnection::Io::Done:
            continue;
        case NetConnection::Io::WantRead:
            watch(RunLoop::Readable);
            return;
        case NetConnection::Io::WantWrite:
            watch(RunLoop::Writable);
            return;
        case NetConnection::Io::Closed: {
            // A write failure with nothing received yet is reported as the write error, not as a
            // bare end of input.
            if (m_writeError && !m_parser->startedResponse()) {
                fail(connectionError(*m_writeError));
                return;
            }
            // The parser decides whether the close ends the message or cuts it short.
            auto ended = m_parser->endOfInput();
            if (ended.isError()) {
                fail(ended.error());
                return;
            }
            enterBody();
            return;
        }
        case NetConnection::Io::Failed:
            fail(connectionError(m_writeError && !m_parser->startedResponse() ? *m_writeError : result.error));
            return;
        }
    }
}

// Bytes after the head may already be in m_in with no fd event to come, hence the queued event.
void HttpReadStream::enterBody()
{
    m_phase = Phase::Body;
    if (m_parser->messageComplete()) {
        finishMessage();
        return;
    }
    watch(RunLoop::Readable);
    queueEvent(HasBytesAvailable);
}

void HttpReadStream::finishMessage()
{
    m_phase = Phase::Done;
    stopWatching();
    // Only a connection with no bytes left over, in m_in or inside TLS, goes back to the pool, so
    // stray bytes cannot land in the next response.
    bool reusable = m_persistent && !m_tunnelRefused && m_parser->connectionReusable() && m_inStart == m_inEnd && m_connection
        && !m_connection->hasPendingInput();
    if (reusable) {
        HttpConnectionPool::shared().park(poolKey(), m_connection);
        m_parked = true;
    } else {
        dropConnection();
    }
    queueEvent(EndEncountered);
}

// Each parse step consumes input and points at the body bytes inside it, so chunk framing is
// skipped. A step consuming nothing, such as an incomplete chunk header, stops the loop.
size_t HttpReadStream::drainBuffered(uint8_t* buffer, size_t size)
{
    size_t copied = 0;
    while (copied < size && m_inStart < m_inEnd && !m_parser->messageComplete()) {
        auto step = m_parser->parse(m_in.data() + m_inStart, m_inEnd - m_inStart, size - copied);
        if (step.isError()) {
            // No event: read checks the phase right after draining and reports the error itself.
            fail(step.error(), false);
            return copied;
        }
        std::memcpy(buffer + copied, m_in.data() + m_inStart + step->bodyOffset, step->bodyLength);
        copied += step->bodyLength;
        m_inStart += step->consumed;
        if (step->consumed == 0)
            break;
    }
    return copied;
}

// Returns 0 before the body and after its end, -1 on an error with nothing copied, and otherwise
// the bytes copied.
ssize_t HttpReadStream::read(uint8_t* buffer, size_t size)
{
    if (m_phase == Phase::Failed)
        return -1;
    if (m_phase != Phase::Body || size == 0)
        return 0;
    // The caller is consuming the readiness that onFdEvent recorded.
    m_socketReadable = false;
    size_t copied = drainBuffered(buffer, size);
    // A failure after some bytes: hand those over now, the error comes as an
    // event and from the next read.
    auto failed = [&](Error error) -> ssize_t {
        fail(std::move(error), copied > 0);
        return copied ? static_cast<ssize_t>(copied) : -1;
    };
    // drainBuffered already recorded the error without an event; one is queued only when bytes are
    // returned, since -1 reports it directly.
    auto failedWhileDraining = [&]() -> ssize_t {
        if (copied)
            queueEvent(ErrorOccurred);
        return copied ? static_cast<ssize_t>(copied) : -1;
    };
    if (m_phase == Phase::Failed)
        return failedWhileDraining();
    while (copied < size && !m_parser->messageComplete()) {
        uint64_t direct = m_parser->directBodyAvailable();
        NetConnection::Result result;
        // The direct path needs m_in empty, or buffered bytes would come after newer ones.
        if (direct > 0 && m_inStart == m_inEnd) {
            // Unframed body goes straight from the socket into the caller's
            // buffer, with no copy in between.
            result = m_connection->read(buffer + copied, static_cast<size_t>(std::min<uint64_t>(size - copied, direct)));
            if (result.status == NetConnection::Io::Done) {
                m_parser->consumeDirectBody(result.count);
                copied += result.count;
            }
        } else {
            result = fillInput();
            if (result.status == NetConnection::Io::Done) {
                copied += drainBuffered(buffer + copied, size - copied);
                if (m_phase == Phase::Failed)
                    return failedWhileDraining();
            }
        }
        if (result.status == NetConnection::Io::Done) {
            // One receive fills a plain read; TLS hands over one record
            // (16 KiB) at a time, so gather records up to the caller's size.
            if (copied > 0 && !m_connection->isTls())
                break;
            continue;
        }
        if (result.status == NetConnection::Io::WantRead)
            break;
        if (result.status == NetConnection::Io::WantWrite) {
            watch(RunLoop::Readable | RunLoop::Writable);
            break;
        }
        if (result.status == NetConnection::Io::Closed) {
            auto ended = m_parser->endOfInput();
            if (ended.isError())
                return failed(ended.error());
            break;
        }
        return failed(result.error);
    }
    if (m_parser->messageComplete())
        finishMessage();
    else if (m_inStart < m_inEnd || m_connection->hasPendingInput())
        queueEvent(HasBytesAvailable);
    return static_cast<ssize_t>(copied);
}

bool HttpReadStream::hasBytesAvailable() const
{
    if (m_phase != Phase::Body)
        return false;
    // m_socketReadable reports readiness seen by onFdEvent that no read has consumed yet.
    return m_socketReadable || m_inStart < m_inEnd || (m_connection && m_connection->hasPendingInput());
}

const HttpResponse* HttpReadStream::responseHeader() const
{
    // Null until the whole response head has been parsed.
    return m_parser && m_parser->headerComplete() ? &m_parser->response() : nullptr;
}

HttpReadStream::Status HttpReadStream::status() const
{
    switch (m_phase) {
    case Phase::Idle:
        return Status::NotOpen;
    case Phase::Body:
        return Status::Open;
    case Phase::Done:
        return Status::AtEnd;
    case Phase::Failed:
        return Status::Error;
    case Phase::Closed:
        return Status::Closed;
    default:
        // Every phase from Resolving through ReadingHead counts as Opening.
        return Status::Opening;
    }
}

void HttpReadStream::onFdEvent(uint32_t)
{
    // The client or a step may drop the last outside owner during this call.
    auto keepAlive = shared_from_this();
    switch (m_phase) {
    case Phase::Connecting:
        onConnectReady();
        break;
    case Phase::ProxyHandshake:
        driveProxy();
        break;
    case Phase::TlsHandshake:
        driveHandshake();
        break;
    case Phase::Sending:
        writeSome();
        break;
    case Phase::ReadingHead:
        readHead();
        break;
    case Phase::Body:
        m_socketReadable = true;
        watch(RunLoop::Readable);
        // The event is delivered here directly, so a queued copy is cleared to avoid telling the
        // client twice.
        m_pendingEvents &= ~uint32_t(HasBytesAvailable);
        deliver(HasBytesAvailable);
        break;
    default:
        stopWatching();
        break;
    }
}

// Records the wanted events even when unscheduled or without a connection, so schedule can arm
// them later. The fd source is kept while the descriptor stays the same and replaced when it
// changes, as it does when the next address is tried.
void HttpReadStream::watch(uint32_t events)
{
    m_wantEvents = events;
    if (!m_scheduled || !m_connection)
        return;
    int fd = m_connection->fd();
    if (m_source && m_sourceFd == fd) {
        if (m_sourceEvents != events)
            m_loop->setFdEvents(m_source, events);
        m_sourceEvents = events;
        return;
    }
    if (m_source)
        m_loop->removeSource(m_source);
    m_sourceFd = fd;
    m_sourceEvents = events;
    m_source = m_loop->addFd(fd, events, [weak = weak_from_this()](uint32_t happened) {
        if (auto self = weak.lock())
            self->onFdEvent(happened);
    });
}

void HttpReadStream::stopWatching()
{
    if (m_source && m_loop)
        m_loop->removeSource(m_source);
    m_source = 0;
    m_sourceFd = -1;
    m_sourceEvents = 0;
    m_wantEvents = 0;
}

void HttpReadStream::dropConnection()
{
    stopWatching();
    // A connection parked by finishMessage is taken back out of the pool before it is released.
    if (m_parked && m_connection)
        HttpConnectionPool::shared().unpark(m_connection.get());
    m_parked = false;
    m_connection.reset();
}

void HttpReadStream::fail(Error error, bool notify)
{
    // The first error wins, and nothing fails after close.
    if (m_phase == Phase::Failed || m_phase == Phase::Closed)
        return;
    m_error = std::move(error);
    m_phase = Phase::Failed;
    dropConnection();
    if (notify)
        queueEvent(ErrorOccurred);
}

void HttpReadStream::close()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    dropConnection();
    // Cleared so nothing is delivered after close.
    m_pendingEvents = 0;
}

void HttpReadStream::queueEvent(Event event)
{
    m_pendingEvents |= event;
    // Events accumulate as bits; only one delivery is posted at a time, and an unscheduled stream
    // keeps them for schedule.
    if (!m_scheduled || m_deliveryPosted || !m_loop)
        return;
    m_deliveryPosted = true;
    m_loop->post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->deliverPending();
    });
}

void HttpReadStream::deliverPending()
{
    m_deliveryPosted = false;
    if (!m_scheduled)
        return;
    // Delivers in this fixed order, so available bytes come before the end or an error.
    for (Event event : { HasBytesAvailable, EndEncountered, ErrorOccurred }) {
        if (!(m_pendingEvents & event) || m_phase == Phase::Closed)
            continue;
        m_pendingEvents &= ~uint32_t(event);
        if (event == HasBytesAvailable && m_phase != Phase::Body)
            continue;
        deliver(event);
        // The client may unschedule the stream from inside its callback; the remaining bits wait
        // for the next schedule.
        if (!m_scheduled)
            return;
    }
}

void HttpReadStream::deliver(Event event)
{
    if (m_phase == Phase::Closed || !m_client)
        return;
    auto keepAlive = shared_from_this();
    // A copy, so the client can replace m_client during its own call.
    Client client = m_client;
    client(event);
}

}
