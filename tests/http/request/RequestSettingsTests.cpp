#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "http/HttpCookie.h"
#include "http/HttpDates.h"
#include "http/HttpRequest.h"
#include "http/HttpTextEncoding.h"
#include "platform/Clock.h"

namespace montrelle {
namespace {

Url parse(const std::string& text)
{
    return Url::parse(text).value();
}

TEST(RequestSettings, FreshRequestHasTheDocumentedDefaults)
{
    auto request = HttpRequest::requestWithURL(parse("http://example.test/a"));
    EXPECT_EQ(request->requestMethod(), "GET");
    EXPECT_EQ(request->timeOutSeconds(), 10.0);
    EXPECT_EQ(request->persistentConnectionTimeoutSeconds(), 60.0);
    EXPECT_EQ(request->defaultResponseEncoding(), HttpTextEncoding::ISOLatin1);
    EXPECT_TRUE(request->requestCookies().empty());
    EXPECT_TRUE(request->requestHeaders().empty());
    EXPECT_FALSE(request->shouldPresentAuthenticationDialog());
    EXPECT_TRUE(request->shouldPresentProxyAuthenticationDialog());
    EXPECT_TRUE(request->shouldRedirect());
    EXPECT_TRUE(request->allowCompressedResponse());
    EXPECT_TRUE(request->shouldWaitToInflateCompressedResponses());
    EXPECT_TRUE(request->shouldAttemptPersistentConnection());
    EXPECT_TRUE(request->useCookiePersistence());
    EXPECT_TRUE(request->validatesSecureCertificate());
    EXPECT_FALSE(request->isFinished());
    EXPECT_TRUE(request->isConcurrent());
}

TEST(RequestSettings, DefaultTimeoutAppliesOnlyToRequestsMadeAfterIt)
{
    auto before = HttpRequest::requestWithURL(parse("http://example.test/"));
    HttpRequest::setDefaultTimeOutSeconds(30.0);
    auto after = HttpRequest::requestWithURL(parse("http://example.test/"));
    HttpRequest::setDefaultTimeOutSeconds(10.0);
    EXPECT_EQ(before->timeOutSeconds(), 10.0);
    EXPECT_EQ(after->timeOutSeconds(), 30.0);
}

TEST(RequestSettings, SharedErrorsCarryTheirCodesAndMessages)
{
    struct Case {
        const Error& error;
        int code;
        const char* message;
    };
    const Case cases[] = {
        { HttpRequest::HttpRequestTimedOutError(), 2, "The request timed out" },
        { HttpRequest::HttpAuthenticationError(), 3, "Authentication needed" },
        { HttpRequest::HttpRequestCancelledError(), 4, "The request was cancelled" },
        { HttpRequest::HttpUnableToCreateRequestError(), 5, "Unable to create request (bad url?)" },
        { HttpRequest::HttpTooMuchRedirectionError(), 9, "The request failed because it redirected too many times" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.domain, "HttpRequestErrorDomain");
        EXPECT_EQ(c.error.code, c.code);
        EXPECT_EQ(c.error.message, c.message);
    }
    EXPECT_EQ(HttpRequest::sharedQueue()->maxConcurrentOperationCount(), 4u);
}

TEST(RequestSettings, MethodChangeTurnsPersistentConnectionsOffForGood)
{
    auto request = HttpRequest::requestWithURL(parse("http://example.test/"));
    request->setRequestMethod("PUT");
    EXPECT_FALSE(request->shouldAttemptPersistentConnection());
    request->setRequestMethod("GET");
    EXPECT_FALSE(request->shouldAttemptPersistentConnection());
}

TEST(RequestSettings, UserAgentNamesTheApplicationAndLinux)
{
    HttpRequest::setDefaultUserAgentString(std::nullopt);
    auto agent = HttpRequest::defaultUserAgentString();
    ASSERT_TRUE(agent.has_value());
    struct utsname system {};
    ASSERT_EQ(uname(&system), 0);
    // "Name version (device; system version; locale)"
    EXPECT_EQ(agent->rfind("Montrelle ", 0), 0u) << *agent;
    EXPECT_NE(agent->find(" (X11; Linux "), std::string::npos) << *agent;
    EXPECT_EQ(agent->back(), ')');
    HttpRequest::setDefaultUserAgentString("Custom 1");
    EXPECT_EQ(HttpRequest::defaultUserAgentString(), "Custom 1");
    HttpRequest::setDefaultUserAgentString(std::nullopt);
}

TEST(RequestSettings, ContentTypeGivesMimeTypeAndCharset)
{
    struct Case {
        const char* contentType;
        const char* mime;
        uint64_t encoding; // 0: left untouched
    };
    const Case cases[] = {
        { "text/html; charset=UTF-8", "text/html", HttpTextEncoding::UTF8 },
        { "text/plain;charset=\"windows-1252\"", "text/plain", HttpTextEncoding::WindowsCP1252 },
        { "TEXT/PLAIN; CHARSET=iso-8859-2; format=flowed", "TEXT/PLAIN", HttpTextEncoding::ISOLatin2 },
        { "application/json", "application/json", 0 },
        { "text/plain; charset=no-such-set", "text/plain", 0 },
        { "  image/png  ", "image/png", 0 },
    };
    for (const auto& c : cases) {
        std::string mime;
        uint64_t encoding = 0;
        HttpRequest::parseMimeType(&mime, &encoding, std::string(c.contentType));
        EXPECT_EQ(mime, c.mime) << c.contentType;
        EXPECT_EQ(encoding, c.encoding) << c.contentType;
    }
    std::string untouched = "kept";
    HttpRequest::parseMimeType(&untouched, nullptr, std::nullopt);
    EXPECT_EQ(untouched, "kept");
}

TEST(RequestSettings, TextDecodesInTheDeclaredEncodingOrNotAtAll)
{
    EXPECT_EQ(HttpTextEncoding::decode("caf\xe9", HttpTextEncoding::ISOLatin1), "caf\xc3\xa9");
    EXPECT_EQ(HttpTextEncoding::decode("caf\xc3\xa9", HttpTextEncoding::UTF8), "caf\xc3\xa9");
    EXPECT_FALSE(HttpTextEncoding::decode("caf\xe9", HttpTextEncoding::UTF8).has_value());
    EXPECT_EQ(HttpTextEncoding::decode("\x80", HttpTextEncoding::WindowsCP1252), "\xe2\x82\xac");
    EXPECT_FALSE(HttpTextEncoding::decode("x", 999).has_value());
}

TEST(RequestSettings, HttpDatesParseWithOrWithoutWeekDayAndSeconds)
{
    EXPECT_EQ(HttpDates::dateFromRFC1123String("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777.0);
    EXPECT_EQ(HttpDates::dateFromRFC1123String("06 Nov 1994 08:49 GMT"), 784111740.0);
    EXPECT_EQ(HttpDates::dateFromRFC1123String("Sun, 06 Nov 1994 09:49:37 +0100"), 784111777.0);
    EXPECT_FALSE(HttpDates::dateFromRFC1123String("yesterday").has_value());
    EXPECT_FALSE(HttpDates::dateFromRFC1123String("Sun, 06 Foo 1994 08:49:37 GMT").has_value());
}

TEST(RequestSettings, CookiesParseAndMatchByDomainPathAndScheme)
{
    auto origin = parse("http://www.example.test/docs/page");
    auto plain = HttpCookie::parse("a=1", origin);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->domain, "www.example.test");
    EXPECT_EQ(plain->path, "/docs");
    EXPECT_TRUE(plain->matches(parse("http://www.example.test/docs/other")));
    EXPECT_FALSE(plain->matches(parse("http://www.example.test/doc")));
    EXPECT_FALSE(plain->matches(parse("http://other.example.test/docs/x")));

    auto wide = HttpCookie::parse("b=2; Domain=.example.test; Path=/; Secure", origin);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->matches(parse("https://api.example.test/")));
    EXPECT_FALSE(wide->matches(parse("http://api.example.test/")));

    EXPECT_FALSE(HttpCookie::parse("c=3; Domain=elsewhere.test", origin)) << "a host may not set another's cookie";
    EXPECT_FALSE(HttpCookie::parse("novalue", origin));
}

TEST(RequestSettings, SessionCookieOfSameDomainPathAndNameReplacesAndMovesToTheEnd)
{
    HttpRequest::setSessionCookies({});
    auto origin = parse("http://example.test/");
    auto first = *HttpCookie::parse("a=1; Path=/", origin);
    auto second = *HttpCookie::parse("b=2; Path=/", origin);
    auto replacement = *HttpCookie::parse("a=3; Path=/", origin);
    auto otherPath = *HttpCookie::parse("a=4; Path=/x", origin);
    for (const auto& cookie : { first, second, replacement, otherPath })
        HttpRequest::addSessionCookie(cookie);
    auto cookies = HttpRequest::sessionCookies();
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_EQ(cookies[0].name + "=" + cookies[0].value, "b=2");
    EXPECT_EQ(cookies[1].name + "=" + cookies[1].value, "a=3");
    EXPECT_EQ(cookies[2].path, "/x");
}

TEST(RequestSettings, RemovingAMissingFileSucceeds)
{
    Error error;
    EXPECT_TRUE(HttpRequest::removeFileAtPath("/tmp/montrelle-surely-not-here-3141", &error));
    EXPECT_EQ(error.code, 0);
}

TEST(RequestSettings, MimeTypesByExtension)
{
    char path[] = "/tmp/montrelle-mime-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string jpeg = std::string(path) + ".JPG";
    ASSERT_EQ(rename(path, jpeg.c_str()), 0);
    EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath(jpeg), "image/jpeg");
    std::string unknown = std::string(path) + ".zzq";
    ASSERT_EQ(rename(jpeg.c_str(), unknown.c_str()), 0);
    EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath(unknown), "application/octet-stream");
    unlink(unknown.c_str());
    EXPECT_FALSE(HttpRequest::mimeTypeForFileAtPath(unknown).has_value());
}

}
}
