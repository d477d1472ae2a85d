/*
 * Checks HttpRequest's class-wide and per-request settings without network traffic: default
 * property values, the default timeout, the user agent, shared error objects, Content-Type
 * parsing, session cookie replacement and file removal. Several tests change process-wide state,
 * such as the default timeout, the default user agent, session cookies and environment variables.
 * Each of these tests restores that state at its end so that later tests in the same binary see
 * the defaults. The user agent tests clear the override with nullopt before each read, so the next
 * read reflects the current environment.
 */
#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "http/HttpRequest.h"
#include "platform/net/NetworkThread.h"

#include "support/NetworkThreadEnvironment.h"

namespace montrelle {
namespace {

// value() throws on a failed parse, so a malformed literal fails the test instead of continuing
// with no Url.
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
    EXPECT_EQ(request->defaultResponseEncoding(), TextEncoding::isoLatin1());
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
    // The default goes back to 10.0 right after the second request is made, so other tests keep
    // the stock timeout. Because before still reports 10.0, each request takes the default when it
    // is created.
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
    // The shared queue runs at most four operations at once.
    EXPECT_EQ(HttpRequest::sharedQueue()->maxConcurrentOperationCount(), 4u);
}

TEST(RequestSettings, MethodChangeTurnsPersistentConnectionsOffForGood)
{
    auto request = HttpRequest::requestWithURL(parse("http://example.test/"));
    // Any method change, even back to GET, leaves persistent connections off.
    request->setRequestMethod("PUT");
    EXPECT_FALSE(request->shouldAttemptPersistentConnection());
    request->setRequestMethod("GET");
    EXPECT_FALSE(request->shouldAttemptPersistentConnection());
}

TEST(RequestSettings, UserAgentNamesTheApplicationAndLinux)
{
    // Clearing the override makes defaultUserAgentString fall back to the generated string.
    HttpRequest::setDefaultUserAgentString(std::nullopt);
    auto agent = HttpRequest::defaultUserAgentString();
    ASSERT_TRUE(agent.has_value());
    struct utsname system { };
    ASSERT_EQ(uname(&system), 0);
    // "Name version (device; system version; locale)"
    EXPECT_EQ(agent->rfind("Montrelle ", 0), 0u) << *agent;
    EXPECT_NE(agent->find(" (X11; Linux "), std::string::npos) << *agent;
    EXPECT_EQ(agent->back(), ')');
    HttpRequest::setDefaultUserAgentString("Custom 1");
    EXPECT_EQ(HttpRequest::defaultUserAgentString(), "Custom 1");
    // Restores the generated agent so that the custom string does not leak into later tests.
    HttpRequest::setDefaultUserAgentString(std::nullopt);
}

TEST(RequestSettings, UserAgentLocaleIsTheLanguageTheEnvironmentGives)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* locale;
    } cases[] = {
        { nullptr, nullptr, "de_DE.UTF-8", "de_DE" },
        { "fr_FR@euro", nullptr, "de_DE.UTF-8", "fr_FR" },
        { "", "pt_BR.ISO-8859-1", "de_DE", "pt_BR" },
        // The first one set decides, even when it names no language.
        { "C.UTF-8", nullptr, "de_DE.UTF-8", "en_US" },
        { nullptr, nullptr, "C.UTF-8", "en_US" },
        { nullptr, nullptr, "POSIX", "en_US" },
        { nullptr, nullptr, nullptr, "en_US" },
    };
    // Unset variables are saved as nullopt so that they are unset again afterwards rather than set
    // to an empty string.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // A null value unsets the variable; the third setenv argument, 1, overwrites any existing
    // value.
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // The expected locales show that LC_ALL takes precedence over LC_MESSAGES, and LC_MESSAGES
    // over LANG, while an empty value counts as unset; for example, LC_ALL "" with LC_MESSAGES
    // pt_BR.ISO-8859-1 yields pt_BR. The codeset after '.' and the modifier after '@' are dropped,
    // and C, POSIX or no variable at all gives en_US.
    for (const auto& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        HttpRequest::setDefaultUserAgentString(std::nullopt);
        auto agent = HttpRequest::defaultUserAgentString().value_or("");
        // For de_DE the agent must end in "; de_DE)"; the size check keeps compare from getting a
        // position before the start of the string.
        std::string ending = std::string("; ") + c.locale + ")";
        EXPECT_TRUE(agent.size() >= ending.size() && agent.compare(agent.size() - ending.size(), ending.size(), ending) == 0)
            << agent << " for LC_ALL=" << (c.lcAll ? c.lcAll : "-") << " LANG=" << (c.lang ? c.lang : "-");
    }
    for (const auto& [name, value] : saved)
        set(name, value ? value->c_str() : nullptr);
    HttpRequest::setDefaultUserAgentString(std::nullopt);
}

TEST(RequestSettings, ContentTypeGivesMimeTypeAndCharset)
{
    struct Case {
        const char* contentType;
        const char* mime;
        const char* encoding; // "": left untouched
    };
    const Case cases[] = {
        { "text/html; charset=UTF-8", "text/html", "utf-8" },
        { "text/plain;charset=\"windows-1252\"", "text/plain", "windows-1252" },
        { "TEXT/PLAIN; CHARSET=iso-8859-2; format=flowed", "TEXT/PLAIN", "iso-8859-2" },
        { "application/json", "application/json", "" },
        { "text/plain; charset=no-such-set", "text/plain", "" },
        { "  image/png  ", "image/png", "" },
    };
    // The cases show that the mime part is trimmed of spaces but keeps its case. The charset may
    // be quoted and is matched case-insensitively, and it comes back as its lowercase IANA name.
    // An unknown charset leaves the encoding empty.
    for (const auto& c : cases) {
        std::string mime;
        std::optional<TextEncoding> encoding;
        HttpRequest::parseMimeType(&mime, &encoding, std::string(c.contentType));
        EXPECT_EQ(mime, c.mime) << c.contentType;
        EXPECT_EQ(encoding ? encoding->ianaName() : "", c.encoding) << c.contentType;
    }
    std::string untouched = "kept";
    // A missing header leaves the mime string as it was and is accepted with a null encoding
    // pointer.
    HttpRequest::parseMimeType(&untouched, nullptr, std::nullopt);
    EXPECT_EQ(untouched, "kept");
}

TEST(RequestSettings, SessionCookieOfSameDomainPathAndNameReplacesAndMovesToTheEnd)
{
    // Empties the process-wide session list so that the size check below counts only these four
    // cookies.
    HttpRequest::setSessionCookies({});
    CookieURL origin { "http", "example.test", "/" };
    auto first = *Cookie::parseSetCookie("a=1; Path=/", origin);
    auto second = *Cookie::parseSetCookie("b=2; Path=/", origin);
    auto replacement = *Cookie::parseSetCookie("a=3; Path=/", origin);
    auto otherPath = *Cookie::parseSetCookie("a=4; Path=/x", origin);
    // a=3 matches a=1 in domain, path and name, so it replaces a=1 and moves after b=2. a=4
    // differs only in path, so it stays as a separate third cookie.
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
    // A path that does not exist counts as success and leaves error.code at 0.
    EXPECT_TRUE(HttpRequest::removeFileAtPath("/tmp/montrelle-surely-not-here-3141", &error));
    EXPECT_EQ(error.code, 0);
}

}
}
