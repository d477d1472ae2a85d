#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/Error.h"
#include "platform/net/HttpResponseParser.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/Url.h"

namespace montrelle {

// Opens a tunnel to a target through a proxy: the CONNECT request of an
// HTTP proxy, or the SOCKS4a or SOCKS5 exchange (no authentication, the
// proxy resolving names). It only turns bytes into bytes, so the stream that
// owns the connection does the reading and writing, and a test can play the
// proxy with plain buffers.
//
// Use: send what takeOutgoing() gives, hand every byte the proxy answers to
// receive() until the state leaves AwaitingReply, sending again whatever
// takeOutgoing() gives after each call. Bytes after the proxy's last answer
// belong to the tunnel and are not consumed.
class ProxyHandshake {
public:
    enum class State { AwaitingReply,
        Tunnelled,
        // An HTTP proxy answered CONNECT with something other than 2xx: its
        // answer (a 407 asking for credentials, say) is what the caller gets.
        Refused,
        Failed };

    // A plain request through an HTTP proxy goes to it in absolute form and
    // needs no tunnel; no proxy needs none either.
    static bool needsTunnel(ProxySettings::Type type, bool tls);

    ProxyHandshake(ProxySettings::Type type, const Url& target);

    State state() const { return m_state; }
    // The bytes to send to the proxy now; empty when nothing is due.
    std::string takeOutgoing() { return std::exchange(m_outgoing, {}); }
    // Reads the proxy's answer; returns the count of bytes used. It stops
    // after an answer that makes more to send, so that goes out first.
    size_t receive(const uint8_t* data, size_t size);
    const Error* error() const { return m_error ? &*m_error : nullptr; }
    // Once Refused: the parser holding the proxy's answer, its body still to
    // be read from the connection.
    std::unique_ptr<HttpResponseParser> takeRefusal() { return std::move(m_connectParser); }

private:
    enum class Step { Connect,
        Socks5Greeting,
        Socks5Reply,
        Socks4Reply };

    size_t receiveConnectReply(const uint8_t* data, size_t size);
    size_t receiveSocks5Greeting(const uint8_t* data, size_t size);
    size_t receiveSocks5Reply(const uint8_t* data, size_t size);
    size_t receiveSocks4Reply(const uint8_t* data, size_t size);
    void fail(const std::string& message, const Error* underlying = nullptr);

    Url m_target;
    Step m_step = Step::Connect;
    State m_state = State::AwaitingReply;
    std::string m_outgoing;
    std::unique_ptr<HttpResponseParser> m_connectParser;
    std::optional<Error> m_error;
};

}
