#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpHeaders.h"
#include "platform/net/HttpRequestMessage.h"
#include "platform/net/HttpResponseParser.h"
#include "platform/net/NetError.h"
#include "support/ParsedUrl.h"
#include "platform/net/Url.h"

using namespace montrelle;
using montrelle::test::url;

TEST(UrlParse, SplitsEveryPartAndPrintsBackAsWritten)
{
    Url u = url("https://user:pa%20ss@Example.COM:8443/a/b%2Fc?x=1&y=%3D#frag");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.user(), "user");
    EXPECT_EQ(u.password(), "pa%20ss");
    EXPECT_EQ(u.host(), "Example.COM");
    EXPECT_EQ(u.port(), 8443);
    EXPECT_EQ(u.path(), "/a/b%2Fc");
    EXPECT_EQ(u.query(), "x=1&y=%3D");
    EXPECT_EQ(u.fragment(), "frag");
    EXPECT_EQ(u.toString(), "https://user:pa%20ss@Example.COM:8443/a/b%2Fc?x=1&y=%3D#frag");
    EXPECT_EQ(u.requestTarget(), "/a/b%2Fc?x=1&y=%3D");
    EXPECT_EQ(u.absoluteFormTarget(), "https://Example.COM:8443/a/b%2Fc?x=1&y=%3D");
}

TEST(UrlParse, PortsHostsAndIPv6Literals)
{
    struct Case {
        const char* text;
        const char* host;
        int effectivePort;
        const char* hostHeader;
        const char* target;
    } cases[] = {
        { "http://h", "h", 80, "h", "/" },
        { "http://h:80/", "h", 80, "h", "/" },
        { "http://h:8080", "h", 8080, "h:8080", "/" },
        { "https://h/", "h", 443, "h", "/" },
        { "HTTPS://h:443/x", "h", 443, "h", "/x" },
        { "http://h:/p", "h", 80, "h", "/p" },
        { "http://[::1]:8080/p?q", "::1", 8080, "[::1]:8080", "/p?q" },
        { "http://[2001:db8::7]/", "2001:db8::7", 80, "[2001:db8::7]", "/" },
        { "http://h?q=1", "h", 80, "h", "/?q=1" },
    };
    for (const auto& c : cases) {
        Url u = url(c.text);
        EXPECT_EQ(u.host(), c.host) << c.text;
        EXPECT_EQ(u.effectivePort(), c.effectivePort) << c.text;
        EXPECT_EQ(u.hostHeader(), c.hostHeader) << c.text;
        EXPECT_EQ(u.requestTarget(), c.target) << c.text;
    }
    EXPECT_TRUE(url("http://[::1]/").isIPv6Literal());
    EXPECT_FALSE(url("http://h:80/").port() == std::nullopt);
    EXPECT_EQ(url("http://h/").port(), std::nullopt);
}

TEST(UrlParse, RefusesMalformedText)
{
    for (const char* text : { "", "no-scheme", "://h", "1http://h", "http://h:99999/", "http://h:8a/", "http://[::1/",
             "http://[not:an:addr]/", "http://[::1]x/", "http://h h/", "http://h/\r\nX: y", "http://h/\x01" }) {
        auto parsed = Url::parse(text);
        EXPECT_TRUE(parsed.isError()) << text;
    }
}

TEST(UrlResolve, ReferenceResolutionExamplesOfTheGenericSyntax)
{
    Url base = url("http://a/b/c/d;p?q");
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {
        { "g:h", "g:h" },
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" },
        { "", "http://a/b/c/d;p?q" },
        { ".", "http://a/b/c/" },
        { "./", "http://a/b/c/" },
        { "..", "http://a/b/" },
        { "../", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../g", "http://a/g" },
        { "../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "/../g", "http://a/g" },
        { "g.", "http://a/b/c/g." },
        { "..g", "http://a/b/c/..g" },
        { "./../g", "http://a/b/g" },
        { "./g/.", "http://a/b/c/g/" },
        { "g/./h", "http://a/b/c/g/h" },
        { "g/../h", "http://a/b/c/h" },
        { "g;x=1/../y", "http://a/b/c/y" },
        { "g?y/./x", "http://a/b/c/g?y/./x" },
        { "g#s/../x", "http://a/b/c/g#s/../x" },
        { "https://other:8443/x/../y", "https://other:8443/y" },
    };
    for (const auto& c : cases) {
        auto resolved = base.resolve(c.reference);
        ASSERT_FALSE(resolved.isError()) << c.reference;
        EXPECT_EQ(resolved->toString(), c.expected) << c.reference;
    }
    auto fromHostOnly = url("http://a").resolve("g");
    EXPECT_EQ(fromHostOnly->toString(), "http://a/g");
    EXPECT_TRUE(base.resolve("g h").isError());
}

TEST(UrlEncoding, PercentEncodingRoundTripsAndKeepsBadEscapes)
{
    EXPECT_EQ(Url::percentEncode("a b/ü~"), "a%20b%2F%C3%BC~");
    EXPECT_EQ(Url::percentEncode("a b/c", "/"), "a%20b/c");
    EXPECT_EQ(Url::percentDecode("a%20b%2F%C3%BC"), "a b/ü");
    EXPECT_EQ(Url::percentDecode("100%"), "100%");
    EXPECT_EQ(Url::percentDecode("%zz%4"), "%zz%4");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(Url::percentDecode(Url::percentEncode(all)), all);
}

TEST(HttpHeadersTest, NamesMatchWithoutCaseAndRepeatsJoinExceptSetCookie)
{
    HttpHeaders h;
    ASSERT_FALSE(h.add("Accept", "a").isError());
    ASSERT_FALSE(h.add("accept", "b").isError());
    ASSERT_FALSE(h.add("Set-Cookie", "a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT").isError());
    ASSERT_FALSE(h.add("set-cookie", "b=2").isError());
    EXPECT_EQ(h.get("ACCEPT"), "a, b");
    EXPECT_EQ(h.values("Set-Cookie"), (std::vector<std::string> { "a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "b=2" }));
    ASSERT_FALSE(h.set("SET-COOKIE", "c=3").isError());
    EXPECT_EQ(h.values("set-cookie"), (std::vector<std::string> { "c=3" }));
    ASSERT_EQ(h.fields().size(), 2u);
    EXPECT_EQ(h.fields()[0].name, "Accept"); // first spelling kept
    h.remove("accept");
    EXPECT_FALSE(h.contains("Accept"));
    EXPECT_EQ(h.get("Missing"), std::nullopt);
}

TEST(HttpHeadersTest, RefusesLineBreaksInValuesAndBadNames)
{
    HttpHeaders h;
    for (const char* value : { "a\r\nX-Injected: 1", "a\nb", "a\rb" }) {
        EXPECT_TRUE(h.set("X-Test", value).isError()) << value;
        EXPECT_TRUE(h.add("X-Test", value).isError()) << value;
    }
    EXPECT_TRUE(h.set("X-Test", std::string("a\0b", 3)).isError());
    for (const char* name : { "", "Bad Name", "Bad:Name", "Bad\r\nName", "(x)" })
        EXPECT_TRUE(h.set(name, "v").isError()) << name;
    EXPECT_TRUE(h.empty());
}

TEST(HttpHeadersTest, ContentLengthIsOneDecimalNumber)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> length;
    } cases[] = {
        { "10", 10 },
        { "010", 10 },
        { "0", 0 },
        { " 7\t", 7 },
        { "5, 5", 5 },
        { "999999999999999999", 999999999999999999ull },
        { "5, 6", std::nullopt },
        { "0x10", std::nullopt },
        { "+5", std::nullopt },
        { "-1", std::nullopt },
        { "1 0", std::nullopt },
        { "", std::nullopt },
        { "1000000000000000000", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpHeaders::parseContentLength(c.text), c.length) << '"' << c.text << '"';
}

TEST(HttpRequestMessageTest, SerialisesOriginAndAbsoluteFormsWithHostFirst)
{
    HttpRequestMessage message("POST", url("http://[::1]:8080/up?x=1#frag"));
    ASSERT_FALSE(message.setHeader("Content-Type", "text/plain").isError());
    EXPECT_EQ(message.serializeHead(false, true),
        "POST /up?x=1 HTTP/1.1\r\nHost: [::1]:8080\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
    HttpRequestMessage old("GET", url("http://h/"), HttpRequestMessage::Version::Http10);
    ASSERT_FALSE(old.setHeader("host", "given").isError());
    EXPECT_EQ(old.serializeHead(true, false), "GET http://h/ HTTP/1.0\r\nhost: given\r\n\r\n");
    EXPECT_TRUE(HttpRequestMessage("GE T", url("http://h/")).validate().isError());
    EXPECT_TRUE(HttpRequestMessage("GET", url("file:///tmp/x")).validate().isError());
    EXPECT_FALSE(HttpRequestMessage("GET", url("http://h/")).validate().isError());
}

namespace {

struct Parsed {
    bool ok = false;
    Error error;
    HttpResponse response;
    std::string body;
    bool complete = false;
    bool reusable = false;
    size_t leftover = 0;
};

// Feeds the text in pieces of `piece` bytes and collects the body.
Parsed parseAll(const std::string& text, size_t piece, bool head = false, bool closeAtEnd = false)
{
    Parsed out;
    HttpResponseParser parser(head);
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    size_t pos = 0;
    while (pos < text.size() && !parser.messageComplete()) {
        size_t size = std::min(piece, text.size() - pos);
        size_t used = 0;
        while (used < size && !parser.messageComplete()) {
            auto step = parser.parse(data + pos + used, size - used);
            if (step.isError()) {
                out.error = step.error();
                return out;
            }
            out.body.append(text, pos + used + step->bodyOffset, step->bodyLength);
            if (step->consumed == 0)
                break;
            used += step->consumed;
        }
        pos += used;
        if (used < size && parser.messageComplete())
            break;
    }
    out.leftover = text.size() - pos;
    if (closeAtEnd) {
        auto ended = parser.endOfInput();
        if (ended.isError()) {
            out.error = ended.error();
            return out;
        }
    }
    out.ok = true;
    out.complete = parser.messageComplete();
    out.response = parser.response();
    out.reusable = parser.connectionReusable();
    return out;
}

}

TEST(HttpResponseParserTest, FramesBodiesTheSameWhateverThePieceSize)
{
    struct Case {
        const char* name;
        std::string text;
        bool head;
        bool closeAtEnd;
        std::string body;
        bool reusable;
        size_t leftover;
    } cases[] = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, false, "hello", true, 5 },
        { "zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false, "", true, 0 },
        { "repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", false, false, "abc", true, 0 },
        { "chunked with extensions and trailers",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n5;name=\"v\"\r\nhello\r\nA \r\n, world!!!\r\n0;end\r\nX-Trailer: t\r\n\r\nNEXT",
            false, false, "hello, world!!!", true, 4 },
        { "close-delimited", "HTTP/1.1 200 OK\r\n\r\nuntil the end", false, true, "until the end", false, 0 },
        { "HEAD ignores the length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", true, false, "", true, 0 },
        { "204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\nnext", false, false, "", true, 4 },
        { "304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, false, "", true, 0 },
        { "interim answers are skipped",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
            false, false, "ok", true, 0 },
        { "HTTP/1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, false, "ok", false, 0 },
        { "HTTP/1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", false, false, "ok", true, 0 },
        { "Connection close", "HTTP/1.1 200 OK\r\nConnection: upgrade, close\r\nContent-Length: 2\r\n\r\nok", false, false, "ok", false, 0 },
        { "length beside chunked", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false, false, "ok", false, 0 },
        { "bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, false, "ok", true, 0 },
    };
    for (const auto& c : cases) {
        for (size_t piece : { size_t(1), size_t(3), size_t(7), size_t(4096) }) {
            Parsed p = parseAll(c.text, piece, c.head, c.closeAtEnd);
            ASSERT_TRUE(p.ok) << c.name << " piece " << piece << ": " << p.error.message;
            EXPECT_TRUE(p.complete) << c.name;
            EXPECT_EQ(p.body, c.body) << c.name << " piece " << piece;
            EXPECT_EQ(p.reusable, c.reusable) << c.name;
            EXPECT_EQ(p.leftover, c.leftover) << c.name << " piece " << piece;
        }
    }
}

TEST(HttpResponseParserTest, KeepsStatusLineAndEveryHeaderField)
{
    Parsed p = parseAll("HTTP/1.1 404 Not Found Here\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-Empty:\r\nX-Sp:  v  \r\nContent-Length: 0\r\n\r\n", 5);
    ASSERT_TRUE(p.ok) << p.error.message;
    EXPECT_EQ(p.response.statusCode, 404);
    EXPECT_EQ(p.response.statusLine, "HTTP/1.1 404 Not Found Here");
    EXPECT_EQ(p.response.reasonPhrase, "Not Found Here");
    EXPECT_EQ(p.response.headers.values("set-cookie"), (std::vector<std::string> { "a=1", "b=2" }));
    EXPECT_EQ(p.response.headers.get("x-empty"), "");
    EXPECT_EQ(p.response.headers.get("X-SP"), "v");
}

TEST(HttpResponseParserTest, RefusesBrokenFramingWithAMalformedResponseError)
{
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        { "hex length", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n" },
        { "signed length", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello" },
        { "negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n" },
        { "spaced length", "HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n" },
        { "huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n" },
        { "two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n" },
        { "not HTTP", "ICY 200 OK\r\n\r\n" },
        { "HTTP/2", "HTTP/2.0 200 OK\r\n\r\n" },
        { "short code", "HTTP/1.1 20 OK\r\n\r\n" },
        { "header without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n" },
        { "space before colon", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n" },
        { "folded header", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\n\r\n" },
        { "stray carriage return", "HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n" },
        { "chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" },
        { "chunk size overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n" },
        { "chunk longer than said", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n" },
        { "unasked protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n" },
    };
    for (const auto& c : cases) {
        Parsed p = parseAll(c.text, 4096);
        ASSERT_FALSE(p.ok) << c.name;
        EXPECT_EQ(p.error.domain, NetError::StreamDomain) << c.name;
        EXPECT_EQ(p.error.code, NetError::MalformedResponse) << c.name;
    }
    std::string huge = "HTTP/1.1 200 OK\r\n";
    while (huge.size() <= HttpResponseParser::kMaxHeaderBytes)
        huge += "X-Filler: " + std::string(1000, 'x') + "\r\n";
    EXPECT_EQ(parseAll(huge, 65536).error.code, NetError::MalformedResponse);
}

TEST(HttpResponseParserTest, EndOfInputTellsLostFromTruncated)
{
    struct Case {
        const char* name;
        std::string text;
        int code;
    } cases[] = {
        { "nothing at all", "", NetError::ConnectionLost },
        { "inside the status line", "HTTP/1.1 2", NetError::TruncatedResponse },
        { "inside the header", "HTTP/1.1 200 OK\r\nContent-Len", NetError::TruncatedResponse },
        { "inside a length body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", NetError::TruncatedResponse },
        { "inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", NetError::TruncatedResponse },
        { "before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", NetError::TruncatedResponse },
    };
    for (const auto& c : cases) {
        Parsed p = parseAll(c.text, 4096, false, true);
        ASSERT_FALSE(p.ok) << c.name;
        EXPECT_EQ(p.error.code, c.code) << c.name;
    }
}

TEST(HttpResponseParserTest, DirectBodyReadsSkipTheParserOnlyWhereNoFramingIntervenes)
{
    HttpResponseParser parser;
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n";
    auto step = parser.parse(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    ASSERT_FALSE(step.isError());
    EXPECT_TRUE(parser.headerComplete());
    EXPECT_EQ(step->consumed, head.size() - 3); // stops right after the header
    step = parser.parse(reinterpret_cast<const uint8_t*>(head.data()) + step->consumed, 3);
    ASSERT_FALSE(step.isError());
    EXPECT_EQ(parser.directBodyAvailable(), 4u);
    parser.consumeDirectBody(4);
    EXPECT_EQ(parser.directBodyAvailable(), 0u); // the chunk's line break comes next
    std::string tail = "\r\n0\r\n\r\n";
    step = parser.parse(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    ASSERT_FALSE(step.isError());
    EXPECT_TRUE(parser.messageComplete());
    EXPECT_EQ(parser.bodyBytes(), 4u);
}
