/*
 * Tests `HttpReadStream` against a scripted HTTP server that logs what it sees as lines the tests
 * wait for and count: "CONN" for each connection, "REQ" for each request, "RAW" for the request
 * bytes in hex and "CLOSED" for each close. Most tests go through `runExchange`, which opens a
 * stream on a run loop and drives it to its end, an error or a time limit. The shared
 * `HttpConnectionPool` is emptied around each test, because streams given the same tag can reuse a
 * parked connection. The tests cover body framing, error events, connection reuse and loss,
 * request bodies, scheduling and unscheduling, and delivery from the network thread to the main
 * thread.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestServer.h"
#include "StreamHarness.h"
#include "platform/core/MainThread.h"
#include "platform/core/SystemError.h"
#include "platform/net/HttpConnectionPool.h"
#include "platform/net/NetworkThread.h"
#include "platform/net/NetError.h"

using namespace montrelle;
using namespace montrelle::test;

namespace {

// Byte i is i mod 256, so any dropped, repeated or misplaced byte shows; pattern(3) is the bytes
// 0, 1, 2.
std::string pattern(size_t size)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(i % 256);
    return out;
}

// Turns each pair of hex digits into one byte, so "4142" becomes "AB"; a trailing odd digit is
// ignored.
std::string unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A body whose size is not known up front, handed over in small pieces.
class PiecewiseBody : public HttpBodySource {
public:
    explicit PiecewiseBody(std::string data)
        : m_data(std::move(data))
    {
    }
    ssize_t read(uint8_t* buffer, size_t size) override
    {
        // The smallest of the caller's room, 1000 and what is left; at the end this is 0, which
        // marks the end of the body.
        size_t count = std::min({ size, size_t(1000), m_data.size() - m_offset });
        std::copy_n(m_data.data() + m_offset, count, buffer);
        m_offset += count;
        return static_cast<ssize_t>(count);
    }

private:
    std::string m_data;
    size_t m_offset = 0;
};

// Every read fails with -1, and `error()` supplies the cause the stream is expected to report as
// the underlying error.
class FailingBody : public HttpBodySource {
public:
    ssize_t read(uint8_t*, size_t) override { return -1; }
    Error error() const override { return Error("Test", 5, "disk gone"); }
};

class ScriptedServer : public ::testing::Test {
protected:
    // The server script reports its port once it listens; a failed start stops the test here.
    void SetUp() override
    {
        HttpConnectionPool::shared().clear();
        auto ready = m_server.startScript("scripted_http_server.py");
        ASSERT_TRUE(ready);
        m_port = *ready;
        m_loop = RunLoop::create();
    }
    void TearDown() override
    {
        HttpConnectionPool::shared().clear();
        m_server.stop();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Streams given the same tag and the persistent setting may share one connection through the
    // shared pool.
    std::shared_ptr<HttpReadStream> persistent(const std::string& path, const std::string& tag)
    {
        auto stream = makeStream("GET", url(path));
        stream->setAttemptPersistentConnection(true);
        stream->setStreamTag(tag);
        return stream;
    }
    // The raw bytes of the n-th request the server logged (1-based).
    std::string rawRequest(size_t n)
    {
        EXPECT_TRUE(m_server.waitForLine("RAW "));
        auto lines = m_server.linesStartingWith("RAW ");
        if (lines.size() < n)
            return {};
        std::string line = lines[n - 1];
        return unhex(line.substr(line.find(' ', 4) + 1));
    }

    TestServer m_server;
    int m_port = 0;
    std::shared_ptr<RunLoop> m_loop;
};

}

// Each framing is read in 5-byte pieces and in 256 KiB pieces. The cases are a sized body, an
// empty sized body, a chunked body and a body ended by the close, plus HEAD, 204 and 304 answers
// with no body and a POST through 100 Continue. The bytes, status and end state must be the same
// whichever read size is used.
TEST_F(ScriptedServer, BodiesArriveExactlyForEveryFraming)
{
    struct Case {
        const char* method;
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        { "GET", "/cl?size=300000", 200, pattern(300000) },
        { "GET", "/cl?size=0", 200, "" },
        { "GET", "/chunked", 200, "hello, world!" },
        { "GET", "/close", 200, "all of it until the close" },
        { "HEAD", "/head", 200, "" },
        { "GET", "/204", 204, "" },
        { "GET", "/304", 304, "" },
        { "POST", "/continue", 200, "final" },
    };
    for (const auto& c : cases) {
        for (size_t readSize : { size_t(5), size_t(256 * 1024) }) {
            auto stream = makeStream(c.method, url(c.path));
            // 300,000 bytes in reads of 5 are 60,000 turns of the loop: under
            // ThreadSanitizer on two busy cores that outlasts the usual limit
            // while the bytes still flow. The limit only keeps a stuck stream
            // from holding the test.
            Exchange e = runExchange(*m_loop, stream, readSize, std::chrono::seconds(90));
            ASSERT_FALSE(e.error) << c.path << ": " << e.error->message;
            EXPECT_TRUE(e.ended) << c.path << " read size " << readSize << ": " << e.body.size() << " bytes by the limit";
            ASSERT_TRUE(e.response) << c.path;
            EXPECT_EQ(e.response->statusCode, c.status) << c.path;
            EXPECT_EQ(e.body, c.body) << c.path << " read size " << readSize;
            EXPECT_EQ(stream->status(), HttpReadStream::Status::AtEnd);
        }
    }
}

// A 302 is handed over as it came, body "moved" included, and a gzip body stays compressed. The
// body's length matches Content-Length and it starts with the gzip magic bytes 1f 8b. Only two
// requests are logged, so the redirect was never followed.
TEST_F(ScriptedServer, AnswersComeAsSentNeverFollowedNorInflated)
{
    Exchange redirect = runExchange(*m_loop, makeStream("GET", url("/redirect")));
    ASSERT_FALSE(redirect.error);
    ASSERT_TRUE(redirect.response);
    EXPECT_EQ(redirect.response->statusCode, 302);
    EXPECT_EQ(redirect.response->headers.get("location"), "/cl?size=3");
    EXPECT_EQ(redirect.body, "moved");

    Exchange compressed = runExchange(*m_loop, makeStream("GET", url("/gzip")));
    ASSERT_FALSE(compressed.error);
    ASSERT_TRUE(compressed.response);
    EXPECT_EQ(compressed.response->headers.get("Content-Encoding"), "gzip");
    EXPECT_EQ(std::to_string(compressed.body.size()), compressed.response->headers.get("Content-Length"));
    EXPECT_EQ(compressed.body.substr(0, 2), "\x1f\x8b");

    ASSERT_TRUE(m_server.waitForLine("REQ 2 GET /gzip"));
    EXPECT_EQ(m_server.linesStartingWith("REQ ").size(), 2u);
}

TEST_F(ScriptedServer, HeadersKeepEverySetCookieAndTheStatusLine)
{
    Exchange e = runExchange(*m_loop, makeStream("GET", url("/chunked")));
    ASSERT_TRUE(e.response);
    EXPECT_EQ(e.response->statusLine, "HTTP/1.1 200 OK");
    // Both Set-Cookie headers are kept as separate values, found under a lower-case name.
    EXPECT_EQ(e.response->headers.values("set-cookie"), (std::vector<std::string> { "a=1", "b=2" }));
}

// A body that breaks part-way must still deliver the bytes before the break, then end with an
// error event rather than an end event. This holds for small and large reads alike.
TEST_F(ScriptedServer, FailureInsideTheBodyIsAnErrorEventAfterTheBytesBeforeIt)
{
    struct Case {
        const char* path;
        int code;
        const char* body;
    } cases[] = {
        { "/truncate", NetError::TruncatedResponse, "0123456789" },
        { "/badchunk", NetError::MalformedResponse, "hello" },
    };
    for (const auto& c : cases) {
        for (size_t readSize : { size_t(4), size_t(65536) }) {
            Exchange e = runExchange(*m_loop, makeStream("GET", url(c.path)), readSize);
            ASSERT_TRUE(e.error) << c.path;
            EXPECT_FALSE(e.ended) << c.path;
            EXPECT_EQ(e.error->domain, NetError::StreamDomain) << c.path;
            EXPECT_EQ(e.error->code, c.code) << c.path;
            EXPECT_EQ(e.body, c.body) << c.path << " read size " << readSize;
        }
    }
}

// Streams tagged "1" share a connection, which shows in their equal serials and the reuse flag;
// the stream tagged "2" opens its own. The server logs three requests over two connections.
TEST_F(ScriptedServer, StreamsWithTheSameTagShareOneConnectionAndOtherTagsDoNot)
{
    auto first = persistent("/cl?size=10", "1");
    Exchange a = runExchange(*m_loop, first);
    ASSERT_FALSE(a.error);
    // As a request does: the next stream opens before the last one closes.
    auto second = persistent("/chunked", "1");
    Exchange b = runExchange(*m_loop, second);
    first->close();
    ASSERT_FALSE(b.error);
    EXPECT_TRUE(b.reused);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(b.body, "hello, world!");

    auto other = persistent("/cl?size=10", "2");
    Exchange c = runExchange(*m_loop, other);
    ASSERT_FALSE(c.error);
    EXPECT_FALSE(c.reused);
    second->close();
    other->close();

    ASSERT_TRUE(m_server.waitForLine("REQ 2 "));
    auto requests = m_server.linesStartingWith("REQ ");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("REQ 1 GET /cl", 0), 0u);
    EXPECT_EQ(requests[1].rfind("REQ 1 GET /chunked", 0), 0u);
    EXPECT_EQ(requests[2].rfind("REQ 2 GET /cl", 0), 0u);
    EXPECT_EQ(m_server.linesStartingWith("CONN ").size(), 2u);
}

// A parked connection belongs to the stream that parked it. Closing that stream drops it from the
// pool, and the server sees the connection close.
TEST_F(ScriptedServer, ClosingTheStreamThatParkedAConnectionClosesIt)
{
    auto first = persistent("/cl?size=3", "t");
    ASSERT_FALSE(runExchange(*m_loop, first).error);
    EXPECT_EQ(HttpConnectionPool::shared().idleCount(), 1u);
    first->close();
    EXPECT_EQ(HttpConnectionPool::shared().idleCount(), 0u);
    EXPECT_TRUE(m_server.waitForLine("CLOSED 1"));
}

TEST_F(ScriptedServer, ConnectionsThatCannotCarryMoreAreNotKept)
{
    // A body ended by the close and a truncated body both leave a connection that cannot carry
    // another request, so nothing is parked.
    for (const char* path : { "/close", "/truncate" }) {
        auto stream = persistent(path, "t");
        (void)runExchange(*m_loop, stream);
        EXPECT_EQ(HttpConnectionPool::shared().idleCount(), 0u) << path;
        stream->close();
    }
    // Without the persistent setting a whole response parks nothing either.
    auto plain = makeStream("GET", url("/cl?size=3"));
    ASSERT_FALSE(runExchange(*m_loop, plain).error);
    EXPECT_EQ(HttpConnectionPool::shared().idleCount(), 0u);
}

// "/idle-close" answers and then the server drops the connection while it sits in the pool. The
// next stream with the same tag still reuses it, gets `ConnectionLost` and is not retried on its
// own.
TEST_F(ScriptedServer, ReusingAConnectionTheServerDroppedReportsConnectionLost)
{
    auto first = persistent("/idle-close", "t");
    Exchange a = runExchange(*m_loop, first);
    ASSERT_FALSE(a.error);
    EXPECT_EQ(a.body, "ok");
    ASSERT_TRUE(m_server.waitForLine("CLOSED 1"));
    auto second = persistent("/cl?size=3", "t");
    Exchange b = runExchange(*m_loop, second);
    first->close();
    EXPECT_TRUE(b.reused);
    ASSERT_TRUE(b.error);
    EXPECT_EQ(b.error->domain, NetError::StreamDomain);
    EXPECT_EQ(b.error->code, NetError::ConnectionLost);
    // A retry on a fresh connection then works.
    auto third = persistent("/cl?size=3", "t");
    Exchange c = runExchange(*m_loop, third);
    ASSERT_FALSE(c.error);
    // The dead connection has left the pool, so this stream connects afresh.
    EXPECT_FALSE(c.reused);
    EXPECT_EQ(c.body, pattern(3));
}

// The request must go out exactly as written: the Host header carries the port, and Content-Length
// is 7 for the 7 bytes of "payload".
TEST_F(ScriptedServer, RequestGoesOutByteForByteWithItsBody)
{
    auto stream = makeStream("POST", url("/echo?x=1"), std::make_shared<HttpDataBodySource>("payload"));
    Exchange e = runExchange(*m_loop, stream);
    ASSERT_FALSE(e.error);
    EXPECT_EQ(e.body, "payload");
    EXPECT_EQ(stream->requestBodyBytesWritten(), 7u);
    EXPECT_EQ(rawRequest(1), "POST /echo?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\nContent-Length: 7\r\n\r\npayload");
}

// 5000 bytes from `PiecewiseBody` come in reads of 1000. The first chunk header is therefore
// "3e8", which is 1000 in hex, and the body ends with the zero-length chunk.
TEST_F(ScriptedServer, BodyOfUnknownLengthIsSentChunked)
{
    std::string data = pattern(5000);
    auto stream = makeStream("PUT", url("/echo"), std::make_shared<PiecewiseBody>(data));
    Exchange e = runExchange(*m_loop, stream);
    ASSERT_FALSE(e.error);
    EXPECT_EQ(e.body, data);
    EXPECT_EQ(stream->requestBodyBytesWritten(), 5000u);
    std::string raw = rawRequest(1);
    EXPECT_NE(raw.find("\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n"), std::string::npos);
    EXPECT_EQ(raw.substr(raw.size() - 5), "0\r\n\r\n");
}

// A failing body source ends the exchange with `BodyStreamFailure`, and the source's own error is
// kept as the underlying cause.
TEST_F(ScriptedServer, BodySourceFailureEndsTheExchangeWithItsCause)
{
    Exchange e = runExchange(*m_loop, makeStream("POST", url("/echo"), std::make_shared<FailingBody>()));
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, NetError::BodyStreamFailure);
    ASSERT_TRUE(e.error->underlying);
    EXPECT_EQ(e.error->underlying->message, "disk gone");
}

TEST_F(ScriptedServer, HostNamesResolveOffTheLoopAndFallBackAcrossAddresses)
{
    // "localhost" may give ::1 first, where nothing listens; the stream
    // must go on to 127.0.0.1.
    Exchange e = runExchange(*m_loop, makeStream("GET", "http://localhost:" + std::to_string(m_port) + "/cl?size=4"));
    ASSERT_FALSE(e.error) << e.error->fullDescription();
    EXPECT_EQ(e.body, pattern(4));
}

// A stream opened but not scheduled must not connect: no CONN line appears within 50 ms. Once
// scheduled, the client closes it after 3000 bytes. One more loop turn after it reaches Closed
// must deliver no further event.
TEST_F(ScriptedServer, NothingHappensWhileUnscheduledAndNoEventAfterClose)
{
    auto stream = makeStream("GET", url("/cl?size=100000"));
    int events = 0;
    std::string body;
    stream->setClient([&](HttpReadStream::Event event) {
        ++events;
        if (event == HttpReadStream::HasBytesAvailable) {
            uint8_t buffer[1000];
            ssize_t count = stream->read(buffer, sizeof buffer);
            body.append(reinterpret_cast<char*>(buffer), count > 0 ? size_t(count) : 0);
            if (body.size() >= 3000)
                stream->close();
        }
    });
    ASSERT_TRUE(stream->open());
    m_loop->runOnce(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_server.linesStartingWith("CONN ").empty());
    stream->schedule(*m_loop);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stream->status() != HttpReadStream::Status::Closed && std::chrono::steady_clock::now() < deadline)
        m_loop->runOnce(std::chrono::milliseconds(50));
    int seen = events;
    m_loop->runOnce(std::chrono::milliseconds(50));
    EXPECT_EQ(events, seen);
    EXPECT_EQ(body, pattern(3000));
}

// A refused connection is reported as the POSIX error. An ftp URL and a URL with no host both fail
// at `open` with `InvalidRequest`. A second `open` on the same stream returns false.
TEST(ReadStreamErrors, RefusedConnectionAndUnsendableRequests)
{
    auto loop = RunLoop::create();
    Exchange refused = runExchange(*loop, makeStream("GET", "http://127.0.0.1:" + std::to_string(TestServer::freePort()) + "/"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, PosixErrorDomain);
    EXPECT_EQ(refused.error->code, ECONNREFUSED);

    for (const char* url : { "ftp://127.0.0.1/x", "http:/no-host" }) {
        auto stream = makeStream("GET", url);
        EXPECT_FALSE(stream->open()) << url;
        ASSERT_TRUE(stream->error());
        EXPECT_EQ(stream->error()->code, NetError::InvalidRequest);
    }
    auto twice = makeStream("GET", "http://127.0.0.1:1/");
    EXPECT_TRUE(twice->open());
    EXPECT_FALSE(twice->open());
}

// Unscheduling from inside the callback must stop all events and reads mid-body. Scheduling again
// must resume at the same byte, and the full 400,000 bytes must arrive in order. Both phases share
// one 5-second deadline.
TEST_F(ScriptedServer, UnscheduledStreamPausesMidBodyAndResumesWhereItStopped)
{
    auto stream = makeStream("GET", url("/cl?size=400000"));
    std::string body;
    int eventsWhilePaused = 0;
    bool paused = false, ended = false;
    stream->setClient([&](HttpReadStream::Event event) {
        if (paused)
            ++eventsWhilePaused;
        if (event == HttpReadStream::EndEncountered)
            ended = true;
        if (event != HttpReadStream::HasBytesAvailable)
            return;
        uint8_t buffer[4096];
        ssize_t count = stream->read(buffer, sizeof buffer);
        if (count > 0)
            body.append(reinterpret_cast<char*>(buffer), size_t(count));
        // As a bandwidth throttle does: stop reading after the first piece.
        if (body.size() >= 4096 && !paused && eventsWhilePaused == 0) {
            paused = true;
            stream->unschedule();
        }
    });
    stream->schedule(*m_loop);
    ASSERT_TRUE(stream->open());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!paused && std::chrono::steady_clock::now() < deadline)
        m_loop->runOnce(std::chrono::milliseconds(50));
    ASSERT_TRUE(paused);
    size_t pausedAt = body.size();
    for (int i = 0; i < 5; ++i)
        m_loop->runOnce(std::chrono::milliseconds(10));
    EXPECT_EQ(eventsWhilePaused, 0);
    EXPECT_EQ(body.size(), pausedAt);
    paused = false;
    // A nonzero count also blocks the pause condition in the callback.
    eventsWhilePaused = 1; // never pause again
    stream->schedule(*m_loop);
    while (!ended && std::chrono::steady_clock::now() < deadline)
        m_loop->runOnce(std::chrono::milliseconds(50));
    EXPECT_TRUE(ended);
    EXPECT_EQ(body, pattern(400000));
}

// Each stream is created, scheduled and opened on the network thread, and its pieces are posted to
// the main thread, which appends them in arrival order. Sizes differ by i, so a body mixed up with
// another or cut short fails the comparison. `pumpUntil` runs main-thread work until every stream
// has reported its end or error.
TEST_F(ScriptedServer, StreamsOnTheNetworkThreadDeliverToTheMainThreadInOrder)
{
    MainThread::markCurrentThreadAsMain();
    // Four exchanges at once on the network thread; each hands its pieces
    // to the main thread, which must see every body whole and in order.
    constexpr int count = 4;
    std::vector<std::string> bodies(count);
    std::vector<bool> done(count, false);
    std::vector<std::shared_ptr<HttpReadStream>> streams(count);
    for (int i = 0; i < count; ++i) {
        NetworkThread::shared().post([&, i] {
            auto stream = makeStream("GET", url("/cl?size=" + std::to_string(100000 + i)));
            streams[i] = stream;
            HttpReadStream* raw = stream.get();
            stream->setClient([&, i, raw](HttpReadStream::Event event) {
                if (event == HttpReadStream::HasBytesAvailable) {
                    // Each piece is copied into its own string and moved into the posted task,
                    // since the buffer would otherwise be reused before the main thread runs.
                    std::string piece(16384, '\0');
                    ssize_t got = raw->read(reinterpret_cast<uint8_t*>(piece.data()), piece.size());
                    piece.resize(got > 0 ? size_t(got) : 0);
                    MainThread::post([&, i, piece = std::move(piece)] { bodies[i] += piece; });
                } else {
                    bool failed = event == HttpReadStream::ErrorOccurred;
                    MainThread::post([&, i, failed] { done[i] = true; EXPECT_FALSE(failed); });
                }
            });
            stream->schedule(RunLoop::current());
            EXPECT_TRUE(stream->open());
        });
    }
    EXPECT_TRUE(MainThread::pumpUntil([&] { return std::all_of(done.begin(), done.end(), [](bool d) { return d; }); }, std::chrono::seconds(10)));
    // The streams belong to the network thread: let it close them.
    NetworkThread::shared().post([&] {
        for (auto& stream : streams)
            stream.reset();
    });
    // Joining lets the reset above finish before the bodies are compared and before the fixture
    // tears down.
    NetworkThread::shared().join();
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(bodies[i], pattern(100000 + i)) << i;
}

TEST_F(ScriptedServer, EarlyAnswerToAnUnreadBodyReachesTheCaller)
{
    // The server answers 413 without reading the 16 MiB body and closes:
    // the body write fails, but the answer is what the caller gets.
    auto stream = makeStream("POST", url("/early"), std::make_shared<HttpDataBodySource>(std::string(16 << 20, 'x')));
    Exchange e = runExchange(*m_loop, stream);
    ASSERT_FALSE(e.error) << e.error->fullDescription();
    ASSERT_TRUE(e.response);
    EXPECT_EQ(e.response->statusCode, 413);
    EXPECT_EQ(e.body, "too big");
    // The write stopped once the server closed, so fewer bytes than the whole body went out.
    EXPECT_LT(stream->requestBodyBytesWritten(), uint64_t(16 << 20));
}
