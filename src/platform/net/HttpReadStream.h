#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/net/AddressResolver.h"
#include "platform/net/HttpBodySource.h"
#include "platform/net/HttpRequestMessage.h"
#include "platform/net/HttpResponseParser.h"
#include "platform/net/NetConnection.h"
#include "platform/net/ProxySettings.h"
#include "platform/core/RunLoop.h"
#include "platform/net/TlsSettings.h"

namespace montrelle {

class ProxyHandshake;

// Sends one HTTP/1.x request and yields the response body: resolves the
// host off the loop, connects (directly, through an HTTP proxy or tunnel,
// or through SOCKS), speaks TLS for https, writes the head and the body,
// and frames the answer (length, chunked, until close; none for HEAD, 204
// and 304), skipping interim answers. It never follows a redirect and
// never decompresses: the body comes as the server sent it.
//
// Work happens only while the stream is scheduled on a run loop; every call
// is made on that loop's thread. Events reach the client from the loop:
// HasBytesAvailable once the response header is whole and whenever body
// bytes can be read, EndEncountered after the last body byte, and
// ErrorOccurred. None comes after close().
class HttpReadStream : public std::enable_shared_from_this<HttpReadStream> {
public:
    enum Event : uint32_t { HasBytesAvailable = 2,
        ErrorOccurred = 8,
        EndEncountered = 16 };
    enum class Status { NotOpen,
        Opening,
        Open,
        AtEnd,
        Closed,
        Error };
    using Client = std::function<void(Event)>;

    static std::shared_ptr<HttpReadStream> create(HttpRequestMessage message, std::shared_ptr<HttpBodySource> body = nullptr);
    ~HttpReadStream();
    HttpReadStream(const HttpReadStream&) = delete;
    HttpReadStream& operator=(const HttpReadStream&) = delete;

    // Settings take effect at open().
    void setTlsSettings(TlsSettings settings) { m_tls = std::move(settings); }
    void setProxy(ProxySettings proxy) { m_proxy = std::move(proxy); }
    // A stream with this on takes an idle connection with the same key and
    // tag, and leaves its own behind when the response allows.
    void setAttemptPersistentConnection(bool on) { m_persistent = on; }
    // Streams with different tags never share a connection.
    void setStreamTag(std::string tag) { m_tag = std::move(tag); }
    void setClient(Client client) { m_client = std::move(client); }

    // The loop must be owned by a shared pointer (RunLoop::create or
    // RunLoop::current).
    void schedule(RunLoop& loop);
    void unschedule();
    bool isScheduled() const { return m_scheduled; }

    // False when the request cannot be sent at all (no host, a scheme other
    // than http and https, called twice); error() says why.
    bool open();
    // Stops everything. A connection parked after a whole response stays
    // open for another stream until this one is closed; one that was taken
    // over lives on with its new stream.
    void close();

    // Body bytes read into the buffer; 0 when none are ready now or at the
    // end; -1 on failure (error() says why).
    ssize_t read(uint8_t* buffer, size_t size);
    bool hasBytesAvailable() const;

    // The final response's head, once it is whole.
    const HttpResponse* responseHeader() const;
    const Error* error() const { return m_error ? &*m_error : nullptr; }
    Status status() const;
    uint64_t requestBodyBytesWritten() const { return m_bodyBytesWritten; }
    bool connectionWasReused() const { return m_reused; }
    uint64_t connectionSerial() const { return m_serial; }

private:
    enum class Phase { Idle,
        Resolving,
        Connecting,
        ProxyHandshake,
        TlsHandshake,
        Sending,
        ReadingHead,
        Body,
        Done,
        Failed,
        Closed };
    enum class Flush { Done,
        Pending,
        Failed };

    HttpReadStream(HttpRequestMessage message, std::shared_ptr<HttpBodySource> body);

    std::string poolKey() const;
    bool usesTls() const;
    void begin();
    void onResolved(ErrorOr<std::vector<AddressResolver::Address>> result);
    void connectNext();
    void onConnectReady();
    void connected(int fd);
    void startProxyHandshake();
    void driveProxy();
    void afterTunnel();
    void driveHandshake();
    void startSending();
    void writeSome();
    void readHead();
    void enterBody();
    void finishMessage();
    Flush flushOut();
    NetConnection::Result fillInput();
    size_t drainBuffered(uint8_t* buffer, size_t size);
    void onFdEvent(uint32_t events);
    void watch(uint32_t events);
    void stopWatching();
    void dropConnection();
    void fail(Error error, bool notify = true);
    Error connectionError(const Error& error) const;
    void queueEvent(Event event);
    void deliverPending();
    void deliver(Event event);

    HttpRequestMessage m_message;
    std::shared_ptr<HttpBodySource> m_body;
    TlsSettings m_tls;
    ProxySettings m_proxy;
    bool m_persistent = false;
    std::string m_tag;
    Client m_client;

    std::shared_ptr<RunLoop> m_loop;
    bool m_scheduled = false;
    RunLoop::SourceId m_source = 0;
    int m_sourceFd = -1;
    // What the loop watches the source for: asking again for the same costs
    // a system call per piece of a body.
    uint32_t m_sourceEvents = 0;
    uint32_t m_wantEvents = 0;

    bool m_opened = false;
    bool m_begun = false;
    Phase m_phase = Phase::Idle;
    std::optional<Error> m_error;

    std::vector<AddressResolver::Address> m_addresses;
    size_t m_addressIndex = 0;
    int m_connectingFd = -1;
    std::optional<Error> m_lastConnectError;

    std::shared_ptr<NetConnection> m_connection;
    uint64_t m_serial = 0;
    bool m_reused = false;
    bool m_parked = false;
    bool m_absoluteForm = false;
    bool m_tunnelRefused = false;
    std::unique_ptr<ProxyHandshake> m_handshake;

    std::string m_out;
    size_t m_outOffset = 0;
    size_t m_outBodyBytes = 0;
    bool m_chunked = false;
    bool m_bodyDone = false;
    std::optional<Error> m_writeError;
    uint64_t m_bodyBytesWritten = 0;

    std::vector<uint8_t> m_in;
    size_t m_inStart = 0;
    size_t m_inEnd = 0;
    std::unique_ptr<HttpResponseParser> m_parser;
    bool m_socketReadable = false;

    uint32_t m_pendingEvents = 0;
    bool m_deliveryPosted = false;
};

}
