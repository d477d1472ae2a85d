/*
 * Tests the proxy handshake as a state machine with no network in between. `ScriptedProxy` plays
 * the proxy: it records each message the handshake produces and answers with canned replies, whole
 * or a byte at a time. The calls follow a fixed order. Construct the handshake from a proxy type
 * and a target URL, then alternate `takeOutgoing` and `receive` while the state is
 * `AwaitingReply`. Finally read `state()`, `error()` or `takeRefusal()`. The cases pin down when a
 * tunnel is needed, the exact bytes sent for HTTP CONNECT, SOCKS5 and SOCKS4a, the final state and
 * error text, and that bytes past the last reply stay unread.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/NetError.h"
#include "support/ParsedUrl.h"
#include "platform/net/ProxyHandshake.h"

using namespace montrelle;
using montrelle::test::url;

namespace {

using State = ProxyHandshake::State;
using Type = ProxySettings::Type;

// Each int is narrowed to one char, so protocol bytes such as 0x1f or 0xbb can be written as
// numbers; bytes({ 5, 1, 0 }) is a three-byte string.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out += static_cast<char>(value);
    return out;
}


// Plays the proxy: checks each message the handshake sends against the
// expected one, then answers with the next reply, handed over `piece` bytes
// at a time as a slow connection would. Answers what the handshake sent, in
// order, and leaves the bytes it did not consume in `rest`.
struct ScriptedProxy {
    // A piece size of SIZE_MAX hands each reply over in one go; the byte-by-byte runs pass 1.
    explicit ScriptedProxy(std::vector<std::string> answers, size_t pieceSize = SIZE_MAX)
        : replies(std::move(answers))
        , piece(pieceSize)
    {
    }

    // Consumed in order, one per message the handshake sends; a message sent after the replies run
    // out gets no answer.
    std::vector<std::string> replies;
    size_t piece;
    // Every non-empty message taken from the handshake, in the order it was produced.
    std::vector<std::string> sent;
    // Reply bytes not yet handed over; after `run` this holds everything the handshake left
    // unread, in its original order.
    std::string rest;

    // Each turn does three things. A new outgoing message queues the next reply. Up to `piece`
    // bytes then move from `rest` into `buffered`, and all of `buffered` is offered to `receive`.
    // Only the consumed prefix is dropped, so a reply that arrived half-way is offered again with
    // more appended.
    void run(ProxyHandshake& handshake)
    {
        std::string buffered;
        size_t nextReply = 0;
        // The guard caps the loop so a handshake stuck in `AwaitingReply` cannot hang the test;
        // the longest script here needs far fewer turns even one byte at a time.
        for (int guard = 0; guard < 10000 && handshake.state() == State::AwaitingReply; ++guard) {
            if (auto out = handshake.takeOutgoing(); !out.empty()) {
                sent.push_back(out);
                if (nextReply < replies.size())
                    rest += replies[nextReply++];
            }
            size_t take = std::min(piece, rest.size());
            buffered += rest.substr(0, take);
            rest.erase(0, take);
            // `receive` reports how many bytes it used; whatever it did not use stays at the front
            // of `buffered` for the next call.
            size_t used = handshake.receive(reinterpret_cast<const uint8_t*>(buffered.data()), buffered.size());
            buffered.erase(0, used);
            // Nothing moved, nothing was consumed and nothing waits to go out: the handshake is
            // waiting for bytes the script does not have, so the loop ends instead of spinning.
            if (take == 0 && used == 0 && handshake.takeOutgoing().empty())
                break;
        }
        // Bytes handed over but not consumed are put back ahead of those never handed over, so
        // `rest` reads exactly as the proxy sent it.
        rest = buffered + rest;
    }
};

// The table covers each case for both kinds of HTTP proxy, plus no proxy and one example per SOCKS
// type: a tunnel is needed for TLS through an HTTP proxy and for any SOCKS proxy, never without a
// proxy.
TEST(ProxyHandshake, OnlyTlsThroughAnHttpProxyAndEverySocksProxyNeedATunnel)
{
    struct Case {
        Type type;
        bool tls;
        bool tunnel;
    } cases[] = {
        { Type::None, false, false },
        { Type::None, true, false },
        { Type::Http, false, false },
        { Type::Https, false, false },
        { Type::Http, true, true },
        { Type::Https, true, true },
        { Type::Socks5, false, true },
        { Type::Socks4a, true, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxyHandshake::needsTunnel(c.type, c.tls), c.tunnel) << static_cast<int>(c.type) << " tls " << c.tls;
}

// Each exchange runs with the answers whole and one byte at a time: a reply
// split anywhere must read the same. What follows the last answer belongs
// to the tunnel and stays unread.
struct ExchangeCase {
    // Printed by `SCOPED_TRACE` together with the piece size.
    const char* name;
    Type type;
    std::string target;
    // Every message the handshake must send, byte for byte and in order.
    std::vector<std::string> expectedSent;
    std::vector<std::string> replies;
    State outcome;
    // A substring the error message must contain; left empty when the outcome is not `Failed`.
    std::string errorContains;
};

std::vector<ExchangeCase> exchangeCases()
{
    // Appended after the last reply of every exchange that should end as `Tunnelled` or `Refused`;
    // the test then expects exactly these bytes left unread. In the refused case the
    // Content-Length of 6 covers just these 6 bytes, since the refusal's body is not read by the
    // handshake.
    const std::string tunnel = "TUNNEL";
    return {
        { "connect accepted", Type::Https, "https://example.test/x",
            { "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n" },
            { "HTTP/1.1 200 Connection established\r\nProxy-Agent: p\r\n\r\n" + tunnel }, State::Tunnelled, "" },
        { "connect to an IPv6 literal keeps its brackets", Type::Http, "https://[::1]:8443/",
            { "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n\r\n" },
            { "HTTP/1.0 200 OK\r\n\r\n" + tunnel }, State::Tunnelled, "" },
        { "connect refused", Type::Https, "https://example.test/",
            { "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n" },
            { "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 6\r\n\r\n" + tunnel }, State::Refused, "" },
        { "connect answered with garbage", Type::Https, "https://example.test/",
            { "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n" },
            { "SSH-2.0-OpenSSH\r\n\r\n" }, State::Failed, "malformed" },
        { "socks5 with a name", Type::Socks5, "http://example.test:8080/",
            { bytes({ 5, 1, 0 }), bytes({ 5, 1, 0, 3, 12 }) + "example.test" + bytes({ 0x1f, 0x90 }) },
            { bytes({ 5, 0 }), bytes({ 5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90 }) + tunnel }, State::Tunnelled, "" },
        { "socks5 with an IPv4 address and a name bound", Type::Socks5, "https://10.1.2.3/",
            { bytes({ 5, 1, 0 }), bytes({ 5, 1, 0, 1, 10, 1, 2, 3, 1, 0xbb }) },
            { bytes({ 5, 0 }), bytes({ 5, 0, 0, 3, 4 }) + "host" + bytes({ 0, 80 }) + tunnel }, State::Tunnelled, "" },
        { "socks5 with an IPv6 address and one bound", Type::Socks5, "http://[::1]:81/",
            { bytes({ 5, 1, 0 }), bytes({ 5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 81 }) },
            { bytes({ 5, 0 }), bytes({ 5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 81 }) + tunnel }, State::Tunnelled, "" },
        { "socks5 wanting credentials", Type::Socks5, "http://example.test/",
            { bytes({ 5, 1, 0 }) }, { bytes({ 5, 0xff }) }, State::Failed, "wants credentials" },
        { "socks5 spoken by something else", Type::Socks5, "http://example.test/",
            { bytes({ 5, 1, 0 }) }, { "HTTP/1.1 400 Bad\r\n\r\n" }, State::Failed, "did not answer as SOCKS5" },
        { "socks5 target unreachable", Type::Socks5, "http://example.test/",
            { bytes({ 5, 1, 0 }), bytes({ 5, 1, 0, 3, 12 }) + "example.test" + bytes({ 0, 80 }) },
            { bytes({ 5, 0 }), bytes({ 5, 4, 0, 1, 0, 0, 0, 0, 0, 0 }) }, State::Failed, "host unreachable" },
        { "socks5 reply of an unknown address type", Type::Socks5, "http://example.test/",
            { bytes({ 5, 1, 0 }), bytes({ 5, 1, 0, 3, 12 }) + "example.test" + bytes({ 0, 80 }) },
            { bytes({ 5, 0 }), bytes({ 5, 0, 0, 9, 0, 0 }) }, State::Failed, "malformed" },
        { "socks4a with a name", Type::Socks4a, "http://example.test/",
            { bytes({ 4, 1, 0, 80, 0, 0, 0, 1, 0 }) + "example.test" + bytes({ 0 }) },
            { bytes({ 0, 0x5a, 0, 0, 0, 0, 0, 0 }) + tunnel }, State::Tunnelled, "" },
        { "socks4a with an IPv4 address", Type::Socks4a, "http://192.168.0.9:8000/",
            { bytes({ 4, 1, 0x1f, 0x40, 192, 168, 0, 9, 0 }) },
            { bytes({ 0, 0x5a, 0, 0, 0, 0, 0, 0 }) + tunnel }, State::Tunnelled, "" },
        { "socks4a refused", Type::Socks4a, "http://example.test/",
            { bytes({ 4, 1, 0, 80, 0, 0, 0, 1, 0 }) + "example.test" + bytes({ 0 }) },
            { bytes({ 0, 0x5b, 0, 0, 0, 0, 0, 0 }) }, State::Failed, "reply 91" },
    };
}

// Each case runs twice on a fresh handshake, once with whole replies and once byte by byte. The
// sent messages, final state and leftover bytes must match in both runs. In the SOCKS5 name case
// the length byte 12 equals the length of "example.test", and 0x1f,0x90 is 8080 high byte first,
// as in the URL.
TEST(ProxyHandshake, ExchangesReadTheSameWholeOrByteByByte)
{
    for (const auto& c : exchangeCases()) {
        for (size_t piece : { SIZE_MAX, size_t(1) }) {
            SCOPED_TRACE(std::string(c.name) + (piece == 1 ? ", byte by byte" : ", whole"));
            ProxyHandshake handshake(c.type, url(c.target));
            ScriptedProxy proxy { c.replies, piece };
            proxy.run(handshake);
            EXPECT_EQ(proxy.sent, c.expectedSent);
            // ASSERT rather than EXPECT, so the later checks never run against an unexpected
            // state.
            ASSERT_EQ(handshake.state(), c.outcome);
            if (c.outcome == State::Failed) {
                const Error* error = handshake.error();
                ASSERT_NE(error, nullptr);
                EXPECT_EQ(error->code, int(NetError::ProxyFailure));
                EXPECT_NE(error->message.find(c.errorContains), std::string::npos) << error->message;
                // A failed handshake has nothing more to send.
                EXPECT_TRUE(handshake.takeOutgoing().empty());
            } else {
                EXPECT_EQ(handshake.error(), nullptr);
                // Both `Tunnelled` and `Refused` must stop reading at the end of the proxy's
                // answer header or reply.
                EXPECT_EQ(proxy.rest, "TUNNEL");
            }
        }
    }
}

// An HTTP proxy's refusal is kept as a parser that has read the header, so the caller can hand the
// proxy's own answer on.
TEST(ProxyHandshake, ARefusedConnectHandsOverTheProxysAnswer)
{
    ProxyHandshake handshake(Type::Http, url("https://example.test/"));
    ScriptedProxy proxy { { "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"r\"\r\nContent-Length: 2\r\n\r\nno" } };
    proxy.run(handshake);
    ASSERT_EQ(handshake.state(), State::Refused);
    // `takeRefusal` transfers the parser; its 2-byte body "no" is still in the script's leftover
    // bytes.
    auto answer = handshake.takeRefusal();
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->headerComplete());
    EXPECT_EQ(answer->response().statusCode, 407);
    // Its body is read from the connection by whoever takes the answer.
    EXPECT_EQ(proxy.rest, "no");
    // Feeding the leftover bytes to the taken parser must complete the message without an error.
    auto step = answer->parse(reinterpret_cast<const uint8_t*>(proxy.rest.data()), proxy.rest.size());
    ASSERT_FALSE(step.isError());
    EXPECT_TRUE(answer->messageComplete());
}

// A SOCKS4a request has no way to carry an IPv6 address, so the handshake fails at construction,
// before producing any bytes.
TEST(ProxyHandshake, TargetsSocksCannotCarryFailWithoutBeingSent)
{
    struct Case {
        Type type;
        std::string target;
        std::string errorContains;
    } cases[] = {
        { Type::Socks4a, "http://[2001:db8::1]/", "IPv6" },
    };
    for (const auto& c : cases) {
        ProxyHandshake handshake(c.type, url(c.target));
        EXPECT_EQ(handshake.state(), State::Failed) << c.target;
        EXPECT_TRUE(handshake.takeOutgoing().empty());
        const Error* error = handshake.error();
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message.find(c.errorContains), std::string::npos);
    }
    // A SOCKS5 name travels with a one-byte length: a longer one is refused
    // once the greeting is through, before the request goes out.
    std::string longName(256, 'a');
    // 256 characters is one more than a one-byte length can hold.
    ProxyHandshake handshake(Type::Socks5, url("http://" + longName + "/"));
    ScriptedProxy proxy { { bytes({ 5, 0 }) } };
    proxy.run(handshake);
    // Only the greeting went out; the request with the oversized name never did.
    EXPECT_EQ(proxy.sent.size(), 1u);
    const Error* error = handshake.error();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find("too long"), std::string::npos);
}

}
