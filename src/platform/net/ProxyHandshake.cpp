/*
 * Turns a proxy handshake into bytes to send and bytes to read. The constructor picks the protocol
 * and queues its first message, and receive() routes each answer by the current step. Each step
 * then queues the next message, ends in Tunnelled or Refused, or calls fail(). Only SOCKS5 takes
 * two steps, greeting then reply, and any failure clears the queued bytes so nothing more is sent.
 */
#include "platform/net/ProxyHandshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/net/NetError.h"

namespace montrelle {

namespace {

// Text for a SOCKS5 reply code other than 0 (success); an unknown code shows its number, as "reply
// 9".
std::string socks5ReplyText(uint8_t reply)
{
    switch (reply) {
    case 1:
        return "general failure";
    case 2:
        return "connection not allowed by its rules";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "reply " + std::to_string(reply);
    }
}

// Appends the port as two bytes, high first, as both SOCKS versions want: 8080 is 0x1F90, so 0x1F
// then 0x90.
void appendPort(std::string& out, int port)
{
    auto value = static_cast<uint16_t>(port);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

}

bool ProxyHandshake::needsTunnel(ProxySettings::Type type, bool tls)
{
    switch (type) {
    case ProxySettings::Type::None:
        return false;
    case ProxySettings::Type::Http:
    case ProxySettings::Type::Https:
        return tls;
    case ProxySettings::Type::Socks5:
    case ProxySettings::Type::Socks4a:
        return true;
    }
    return false;
}

ProxyHandshake::ProxyHandshake(ProxySettings::Type type, const Url& target)
    : m_target(target)
{
    switch (type) {
    case ProxySettings::Type::None:
        // With no proxy the connection already is the tunnel and nothing is sent.
        m_state = State::Tunnelled;
        return;
    case ProxySettings::Type::Http:
    case ProxySettings::Type::Https:
        m_step = Step::Connect;
        // The target's authority with its port goes both in the request line and in the Host
        // header; the parser made here reads the proxy's status line and headers.
        m_outgoing = "CONNECT " + target.authorityWithPort() + " HTTP/1.1\r\nHost: " + target.authorityWithPort() + "\r\n\r\n";
        m_connectParser = std::make_unique<HttpResponseParser>();
        return;
    case ProxySettings::Type::Socks5:
        m_step = Step::Socks5Greeting;
        // Version 5, one method offered: none.
        m_outgoing = std::string("\x05\x01\x00", 3);
        return;
    case ProxySettings::Type::Socks4a: {
        m_step = Step::Socks4Reply;
        // SOCKS4 carries only a four-byte address.
        if (target.isIPv6Literal()) {
            fail("A SOCKS4 proxy cannot reach an IPv6 address.");
            return;
        }
        in_addr ipv4;
        bool literal = inet_pton(AF_INET, target.host().c_str(), &ipv4) == 1;
        m_outgoing = std::string("\x04\x01", 2);
        appendPort(m_outgoing, target.effectivePort());
        // SOCKS4a: the address 0.0.0.1 says a host name follows the user id.
        if (literal)
            m_outgoing.append(reinterpret_cast<const char*>(&ipv4), 4);
        else
            m_outgoing += std::string("\x00\x00\x00\x01", 4);
        // An empty user id ended by its zero byte; for 4a the host name then follows with its own
        // zero byte.
        m_outgoing += '\0';
        if (!literal) {
            m_outgoing += target.host();
            m_outgoing += '\0';
        }
        return;
    }
    }
}

size_t ProxyHandshake::receive(const uint8_t* data, size_t size)
{
    // Once the state is Tunnelled, Refused or Failed, no byte belongs to the handshake any more.
    if (m_state != State::AwaitingReply)
        return 0;
    switch (m_step) {
    case Step::Connect:
        return receiveConnectReply(data, size);
    case Step::Socks5Greeting:
        return receiveSocks5Greeting(data, size);
    case Step::Socks5Reply:
        return receiveSocks5Reply(data, size);
    case Step::Socks4Reply:
        return receiveSocks4Reply(data, size);
    }
    return 0;
}

size_t ProxyHandshake::receiveConnectReply(const uint8_t* data, size_t size)
{
    // Only the count the parser reports as consumed is returned; the caller keeps the rest.
    auto step = m_connectParser->parse(data, size, 0);
    if (step.isError()) {
        fail("The proxy's answer to CONNECT is malformed.", &step.error());
        return 0;
    }
    if (m_connectParser->headerComplete()) {
        int code = m_connectParser->response().statusCode;
        if (code >= 200 && code < 300) {
            // The parser is dropped on success; on refusal it is kept for takeRefusal().
            m_connectParser.reset();
            m_state = State::Tunnelled;
        } else {
            m_state = State::Refused;
        }
    }
    return step->consumed;
}

size_t ProxyHandshake::receiveSocks5Greeting(const uint8_t* data, size_t size)
{
    // The method reply is two bytes, the version and the chosen method; nothing is used until both
    // are here. Method 0xff means none offered is acceptable.
    if (size < 2)
        return 0;
    if (data[0] != 5 || data[1] != 0) {
        fail(data[0] == 5 && data[1] == 0xff ? "The SOCKS proxy accepts no method we offer (it wants credentials)." : "The SOCKS proxy did not answer as SOCKS5.");
        return 0;
    }
    // Version 5, command CONNECT, reserved, then the address as its type
    // and its bytes.
    std::string request("\x05\x01\x00", 3);
    const std::string& host = m_target.host();
    unsigned char address[16];
    // A zone suffix such as "%eth0" is cut off first, since inet_pton takes no zone. An IPv6
    // literal that still fails to parse falls through to the IPv4 and name cases.
    if (m_target.isIPv6Literal() && inet_pton(AF_INET6, host.substr(0, host.find('%')).c_str(), address) == 1) {
        request += '\x04';
        request.append(reinterpret_cast<const char*>(address), 16);
    } else if (inet_pton(AF_INET, host.c_str(), address) == 1) {
        request += '\x01';
        request.append(reinterpret_cast<const char*>(address), 4);
    } else if (host.size() <= 255) {
        request += '\x03';
        request += static_cast<char>(host.size());
        request += host;
    } else {
        fail("The host name is too long for SOCKS.");
        return 0;
    }
    appendPort(request, m_target.effectivePort());
    m_outgoing = std::move(request);
    m_step = Step::Socks5Reply;
    // Only the two greeting bytes are used, so receive() returns and the caller sends the connect
    // request before the reply arrives.
    return 2;
}

size_t ProxyHandshake::receiveSocks5Reply(const uint8_t* data, size_t size)
{
    // Five bytes are enough to know the reply's full length and its status.
    if (size < 5)
        return 0;
    // The bound address that ends the reply: IPv4, IPv6 or a name with its
    // length byte, each followed by the port.
    size_t length = data[3] == 1 ? 10 : data[3] == 4 ? 22
        : data[3] == 3                               ? 7u + data[4]
                                                     : 0;
    // Lengths: IPv4 is 4+4+2 = 10, IPv6 is 4+16+2 = 22, and a name of n bytes is 4+1+n+2 = 7+n. An
    // unknown address type gives 0 and counts as malformed.
    if (data[0] != 5 || length == 0) {
        fail("The SOCKS proxy's reply is malformed.");
        return 0;
    }
    // A failure status is reported without waiting for the rest of the reply.
    if (data[1] != 0) {
        fail("The SOCKS proxy could not connect: " + socks5ReplyText(data[1]) + ".");
        return 0;
    }
    // Success waits for the whole reply, so the bound address does not end up among the tunnel's
    // bytes.
    if (size < length)
        return 0;
    m_state = State::Tunnelled;
    return length;
}

size_t ProxyHandshake::receiveSocks4Reply(const uint8_t* data, size_t size)
{
    // The reply is eight bytes: a zero byte, the status, then port and address, which are not
    // read.
    if (size < 8)
        return 0;
    // 0x5a is the SOCKS4 status for a granted request.
    if (data[1] != 0x5a) {
        fail("The SOCKS4 proxy refused the connection (reply " + std::to_string(data[1]) + ").");
        return 0;
    }
    m_state = State::Tunnelled;
    return 8;
}

void ProxyHandshake::fail(const std::string& message, const Error* underlying)
{
    m_error = NetError::stream(NetError::ProxyFailure, message, underlying);
    m_state = State::Failed;
    // Nothing queued is sent once the handshake has failed.
    m_outgoing.clear();
}

}
