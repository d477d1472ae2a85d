/*
 * Tests cookie parsing and storage. It covers the rules for matching domains, paths and dates, how
 * Set-Cookie attributes are read against the URL that answered, and a CookieStore that keeps,
 * orders, expires and refuses cookies. ScriptedClock points Clock at an atomic value for each
 * test, so expiry and creation order follow whatever times the test assigns to now. Cookies adds a
 * store with set(), which parses one header and stores the result against its origin. Its sent()
 * rebuilds the Cookie header a request would carry, in the order cookiesForURL returns.
 */
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/net/Cookie.h"
#include "platform/net/CookieStore.h"

using namespace montrelle;

namespace {

constexpr double kNow = 1700000000; // Tue, 14 Nov 2023 22:13:20 GMT

// The path defaults to /, so host-level tests need only a scheme and a host.
CookieURL cookieUrl(const std::string& scheme, const std::string& host, const std::string& path = "/")
{
    return { scheme, host, path };
}

class ScriptedClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source reads the atomic on every call, so assigning now mid-test moves the clock,
        // also for reads from other threads.
        Clock::setSource([this] { return now.load(); });
    }
    // An empty source is handed back, so no later test reads through this fixture after it is
    // gone.
    void TearDown() override { Clock::setSource({}); }

    // Atomic because ManyThreadsShareOneStore may read the clock from four threads at once.
    std::atomic<double> now { kNow };
};

using CookieParsing = ScriptedClock;

class Cookies : public ScriptedClock {
protected:
    void set(const std::string& header, const CookieURL& from)
    {
        // Both calls get the origin: parsing applies the Domain, Path and Secure rules, and
        // storing checks the cookie against the same URL again.
        store.setCookies(Cookie::cookiesFromSetCookieHeaders({ header }, from), from);
    }
    // The Cookie header a request to the URL would carry.
    std::string sent(const CookieURL& to) const
    {
        std::string header;
        for (const Cookie& cookie : store.cookiesForURL(to))
            header += (header.empty() ? "" : "; ") + cookie.name + "=" + cookie.value;
        return header;
    }

    CookieStore store;
};

}

TEST(CookieRules, DomainMatching)
{
    struct Case {
        const char* host;
        const char* domain;
        bool matches;
    };
    // A domain matches the host itself, or a suffix of the host that begins right after a dot, so
    // notexample.com fails. Numeric addresses match only exactly, and an empty domain matches
    // nothing.
    const Case cases[] = {
        { "example.com", "example.com", true },
        { "www.example.com", "example.com", true },
        { "a.b.example.com", "example.com", true },
        { "notexample.com", "example.com", false },
        { "example.com", "www.example.com", false },
        { "example.com.evil.org", "example.com", false },
        { "192.168.0.1", "168.0.1", false },
        { "192.168.0.1", "192.168.0.1", true },
        { "www.example.com", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cookie::domainMatches(c.host, c.domain), c.matches) << c.host << " ~ " << c.domain;
}

TEST(CookieRules, PathMatchingAndDefaultPath)
{
    struct Case {
        const char* requestPath;
        const char* cookiePath;
        bool matches;
    };
    // A cookie path covers a request path when they are equal, or when it is a prefix that ends at
    // a '/' in either: /docs covers /docs/page but not /docsearch. The comparison is
    // case-sensitive, and an empty request path counts as /.
    const Case cases[] = {
        { "/", "/", true },
        { "", "/", true },
        { "/docs", "/docs", true },
        { "/docs/", "/docs", true },
        { "/docs/page", "/docs", true },
        { "/docs/page", "/docs/", true },
        { "/docsearch", "/docs", false },
        { "/doc", "/docs", false },
        { "/Docs/page", "/docs", false },
        { "/anything", "/", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cookie::pathMatches(c.requestPath, c.cookiePath), c.matches) << c.requestPath << " ~ " << c.cookiePath;

    // The default is the request path up to its last '/', without that slash. It is / when that
    // leaves nothing or the path does not start with '/'. So /a/b/c gives /a/b, and /docs/ gives
    // /docs.
    const std::pair<const char*, const char*> defaults[] = {
        { "", "/" },
        { "relative", "/" },
        { "/", "/" },
        { "/page", "/" },
        { "/docs/page", "/docs" },
        { "/docs/", "/docs" },
        { "/a/b/c", "/a/b" },
    };
    for (auto [path, expected] : defaults)
        EXPECT_EQ(Cookie::defaultPath(path), expected) << path;
}

TEST(CookieRules, CookieDatesAreReadLeniently)
{
    // Weekdays, separators and field order vary freely, and a two-digit year reads the same as its
    // four-digit form. Days that do not exist, a year of 1600, a missing time and hour 25 all give
    // no value. Far-future years are still read.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", 784111777 },
        { "Sunday, 06-Nov-94 08:49:37 GMT", 784111777 },
        { "Sun Nov  6 08:49:37 1994", 784111777 },
        { "06 November 1994 08:49:37", 784111777 },
        { "Thu, 01-Jan-1970 00:00:00 GMT", 0 },
        { "Wed, 09 Jun 2021 10:18:14 GMT", 1623233894 },
        { "Thu, 01 Jan 2070 00:00:00 GMT", 3155760000.0 },
        { "31 Feb 2020 00:00:00", std::nullopt },
        { "06 Nov 1600 08:49:37 GMT", std::nullopt },
        { "06 Nov 1994", std::nullopt },
        { "Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt },
        { "soon", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Cookie::parseCookieDate(text), expected) << text;
}

TEST_F(CookieParsing, SetCookieAttributes)
{
    const CookieURL from = cookieUrl("https", "www.example.com", "/docs/page");
    struct Case {
        const char* header;
        bool stored;
        const char* name = "";
        const char* value = "";
        const char* domain = "";
        bool hostOnly = false;
        const char* path = "";
        std::optional<double> expires {};
    };
    // Whitespace around names, values and attributes is trimmed, but quotes stay in the value. A
    // Domain with a leading dot or capitals is folded to lower case without the dot. Any non-empty
    // Domain clears hostOnly, even one equal to the host; an empty Domain is ignored. A Path not
    // starting with '/' is ignored, and the last valid Path wins.
    const Case cases[] = {
        { "a=1", true, "a", "1", "www.example.com", true, "/docs", std::nullopt },
        { " a = 1 ; ", true, "a", "1", "www.example.com", true, "/docs", std::nullopt },
        { "a=\"quoted value\"", true, "a", "\"quoted value\"", "www.example.com", true, "/docs", std::nullopt },
        { "a=", true, "a", "", "www.example.com", true, "/docs", std::nullopt },
        { "a=1; Domain=example.com", true, "a", "1", "example.com", false, "/docs", std::nullopt },
        { "a=1; domain=.EXAMPLE.com", true, "a", "1", "example.com", false, "/docs", std::nullopt },
        { "a=1; Domain=www.example.com", true, "a", "1", "www.example.com", false, "/docs", std::nullopt },
        { "a=1; Domain=", true, "a", "1", "www.example.com", true, "/docs", std::nullopt },
        { "a=1; Path=/", true, "a", "1", "www.example.com", true, "/", std::nullopt },
        { "a=1; Path=/other", true, "a", "1", "www.example.com", true, "/other", std::nullopt },
        { "a=1; Path=relative", true, "a", "1", "www.example.com", true, "/docs", std::nullopt },
        { "a=1; Path=/x; Path=/y", true, "a", "1", "www.example.com", true, "/y", std::nullopt },
        { "a=1; Max-Age=3600", true, "a", "1", "www.example.com", true, "/docs", kNow + 3600 },
        { "a=1; Max-Age=0", true, "a", "1", "www.example.com", true, "/docs", 0.0 },
        { "a=1; Max-Age=-5", true, "a", "1", "www.example.com", true, "/docs", 0.0 },
        { "a=1; Max-Age=12x", true, "a", "1", "www.example.com", true, "/docs", std::nullopt },
        { "a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", true, "a", "1", "www.example.com", true, "/docs", 1623233894 },
        { "a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=60", true, "a", "1", "www.example.com", true, "/docs", kNow + 60 },
        { "a=1; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", true, "a", "1", "www.example.com", true, "/docs", kNow + 60 },
        { "a=1; Expires=whenever", true, "a", "1", "www.example.com", true, "/docs", std::nullopt },
        { "noequals", false },
        { "=value", false },
        { "a=1; Domain=other.com", false },
        { "a=1; Domain=ample.com", false },
        { "a=1; Domain=sub.www.example.com", false },
        { "a=1; Domain=com", false },
        { "a\x01=1", false },
        { "a=1\x7f", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        auto cookie = Cookie::parseSetCookie(c.header, from);
        ASSERT_EQ(bool(cookie), c.stored);
        if (!cookie)
            continue;
        EXPECT_EQ(cookie->name, c.name);
        EXPECT_EQ(cookie->value, c.value);
        EXPECT_EQ(cookie->domain, c.domain);
        EXPECT_EQ(cookie->hostOnly, c.hostOnly);
        EXPECT_EQ(cookie->path, c.path);
        // Max-Age wins over Expires in either order and counts from the clock: Max-Age=3600 gives
        // kNow + 3600. Zero or negative stores 0, already past. An unreadable Max-Age or Expires
        // leaves the cookie without expiry.
        EXPECT_EQ(cookie->expires, c.expires);
    }

    auto flags = Cookie::parseSetCookie("s=1; Secure; HttpOnly; SameSite=lax", from);
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->secure);
    EXPECT_TRUE(flags->httpOnly);
    // The SameSite value is read without regard to case.
    EXPECT_EQ(flags->sameSite, CookieSameSite::Lax);
    auto plain = Cookie::parseSetCookie("s=1; SameSite=sometimes", from);
    EXPECT_FALSE(plain->secure || plain->httpOnly);
    // An unknown SameSite value leaves Unspecified instead of refusing the cookie.
    EXPECT_EQ(plain->sameSite, CookieSameSite::Unspecified);
}

TEST_F(CookieParsing, PublicSuffixesTakeNoDomainCookies)
{
    // A site under a public suffix cannot set a cookie for every other site
    // under it; a host that is itself such a suffix keeps it to itself.
    EXPECT_FALSE(Cookie::parseSetCookie("a=1; Domain=co.uk", cookieUrl("https", "shop.example.co.uk")));
    // A Domain naming a public suffix is refused when the host lies below that suffix.
    EXPECT_FALSE(Cookie::parseSetCookie("a=1; Domain=github.io", cookieUrl("https", "someone.github.io")));
    auto own = Cookie::parseSetCookie("a=1; Domain=example.co.uk", cookieUrl("https", "shop.example.co.uk"));
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->hostOnly);
    auto itself = Cookie::parseSetCookie("a=1; Domain=localhost", cookieUrl("http", "localhost"));
    ASSERT_TRUE(itself);
    EXPECT_TRUE(itself->hostOnly);
    // For a numeric host, a Domain that is only the address's tail is refused, as domainMatches
    // rules for addresses.
    EXPECT_FALSE(Cookie::parseSetCookie("a=1; Domain=0.0.1", cookieUrl("http", "127.0.0.1")));
}

TEST_F(CookieParsing, SecureAndPrefixedCookiesComeOnlyFromSecureUrls)
{
    struct Case {
        const char* header;
        const char* path; // of the URL that answered
        bool overHttps;
        bool overHttp;
    };
    // A Secure cookie, and any name starting with __Secure- or __Host- in any case, is stored only
    // over https, and a prefixed name also needs the Secure attribute. __Host- also needs an
    // explicit Path=/ with no later Path after it, and no Domain value; an empty Domain is ignored
    // and passes.
    const Case cases[] = {
        { "p=1", "/docs/page", true, true },
        { "s=1; Secure", "/docs/page", true, false },
        { "__Secure-a=1; Secure", "/docs/page", true, false },
        { "__secure-A=1; Secure", "/docs/page", true, false },
        { "__Secure-a=1", "/docs/page", false, false },
        { "__SECURE-a=1", "/docs/page", false, false },
        { "__Host-a=1; Secure; Path=/", "/docs/page", true, false },
        { "__host-a=1; Secure; Path=/", "/docs/page", true, false },
        { "__Host-a=1; Secure; Path=/; Domain=", "/docs/page", true, false },
        { "__Host-a=1; Path=/", "/docs/page", false, false },
        // The path must be given as /, even where it would default to /.
        { "__Host-a=1; Secure", "/docs/page", false, false },
        { "__Host-a=1; Secure", "/page", false, false },
        { "__Host-a=1; Secure; Path=/docs", "/docs/page", false, false },
        { "__Host-a=1; Secure; Path=/; Path=relative", "/page", false, false },
        // No domain, even the host's own.
        { "__Host-a=1; Secure; Path=/; Domain=www.example.com", "/docs/page", false, false },
        { "__Host-a=1; Secure; Path=/; Domain=example.com", "/docs/page", false, false },
        // Not the prefixes.
        { "__Hostile=1", "/docs/page", true, true },
        { "_Secure-a=1", "/docs/page", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " from " + c.path);
        EXPECT_EQ(Cookie::parseSetCookie(c.header, cookieUrl("https", "www.example.com", c.path)).has_value(), c.overHttps);
        EXPECT_EQ(Cookie::parseSetCookie(c.header, cookieUrl("http", "www.example.com", c.path)).has_value(), c.overHttp);
    }
}

TEST_F(Cookies, HostOnlyAndDomainCookiesReachTheirHosts)
{
    const CookieURL www = cookieUrl("https", "www.example.com");
    set("host=1", www);
    set("domain=2; Domain=example.com", www);
    struct Case {
        const char* host;
        const char* expected;
    };
    const Case cases[] = {
        { "www.example.com", "host=1; domain=2" },
        { "example.com", "domain=2" },
        { "api.example.com", "domain=2" },
        { "sub.www.example.com", "domain=2" },
        { "notexample.com", "" },
        { "example.org", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sent(cookieUrl("https", c.host)), c.expected) << c.host;
}

TEST_F(Cookies, PathsAndOrderOfTheCookieHeader)
{
    const CookieURL docs = cookieUrl("https", "example.com", "/docs/api/call");
    set("root=1; Path=/", docs);
    now = kNow + 1;
    set("docs=2; Path=/docs", docs);
    set("api=3", docs); // default path /docs/api
    now = kNow + 2;
    set("older=4; Path=/docs", docs);
    // Longer paths come first, then older creation times. api has the longest path, docs from kNow
    // + 1 comes before older from kNow + 2, and root, on /, comes last.
    EXPECT_EQ(sent(cookieUrl("https", "example.com", "/docs/api/call")), "api=3; docs=2; older=4; root=1");
    EXPECT_EQ(sent(cookieUrl("https", "example.com", "/docs")), "docs=2; older=4; root=1");
    EXPECT_EQ(sent(cookieUrl("https", "example.com", "/docsearch")), "root=1");
    // An empty request path acts as /, so only the root cookie applies.
    EXPECT_EQ(sent(cookieUrl("https", "example.com", "")), "root=1");

    // Replacing a cookie keeps its creation time, so its place stays.
    now = kNow + 3;
    set("docs=new; Path=/docs", docs);
    // docs=new was set at kNow + 3 yet still comes before older from kNow + 2.
    EXPECT_EQ(sent(cookieUrl("https", "example.com", "/docs")), "docs=new; older=4; root=1");
}

TEST_F(Cookies, SecureCookiesGoOverSecureSchemesOnly)
{
    set("s=1; Secure", cookieUrl("https", "example.com"));
    set("p=2", cookieUrl("https", "example.com"));
    // Both cookies have the same path and were set at kNow, and s comes before p here.
    EXPECT_EQ(sent(cookieUrl("https", "example.com")), "s=1; p=2");
    EXPECT_EQ(sent(cookieUrl("http", "example.com")), "p=2");
}

TEST_F(Cookies, PlainHttpLeavesSecureCookiesAlone)
{
    const CookieURL secure = cookieUrl("https", "www.example.com");
    const CookieURL plain = cookieUrl("http", "www.example.com");
    set("id=secret; Secure", secure);
    // Neither replaced, nor shadowed by a cookie of a wider domain or a
    // deeper path, nor deleted, from plain http.
    set("id=evil", plain);
    set("id=evil; Domain=example.com", plain);
    set("id=evil; Path=/account", plain);
    set("id=gone; Max-Age=0", plain);
    // All four attempts over plain http left the secure cookie as it was, at the root and under
    // /account.
    EXPECT_EQ(sent(secure), "id=secret");
    EXPECT_EQ(sent(cookieUrl("https", "www.example.com", "/account")), "id=secret");
    // Other names, and other hosts, are not its business.
    set("other=1", plain);
    set("id=1", cookieUrl("http", "api.example.com"));
    EXPECT_EQ(sent(plain), "other=1");
    // The secure cookie is host-only on www, so a plain id on api.example.com neither touches it
    // nor is blocked by it.
    EXPECT_EQ(sent(cookieUrl("http", "api.example.com")), "id=1");
    // A secure cookie made by hand is refused from a plain URL too.
    Cookie made;
    made.name = "made";
    made.value = "1";
    made.domain = "www.example.com";
    made.path = "/";
    made.secure = true;
    store.setCookies({ made }, plain);
    // The hand-made secure cookie was dropped, while other=1 from plain http remains.
    EXPECT_EQ(sent(secure), "id=secret; other=1");
    // The secure origin itself replaces it.
    set("id=renewed; Secure", secure);
    // Set again over https, the secure cookie takes the new value and keeps its place before
    // other.
    EXPECT_EQ(sent(secure), "id=renewed; other=1");
}

TEST_F(Cookies, ExpiryAndDeletion)
{
    const CookieURL site = cookieUrl("https", "example.com");
    set("short=1; Max-Age=10", site);
    set("dated=2; Expires=Tue, 14 Nov 2023 22:13:40 GMT", site); // kNow + 20
    set("session=3", site);
    set("stale=4; Expires=Thu, 01 Jan 2015 00:00:00 GMT", site);
    // stale had expired before it was set, so it is never sent. The others are still live at kNow.
    EXPECT_EQ(sent(site), "short=1; dated=2; session=3");
    now = kNow + 9.5;
    EXPECT_EQ(sent(site), "short=1; dated=2; session=3");
    now = kNow + 10;
    // A cookie expires at its own instant: short was still sent at kNow + 9.5 and is gone at kNow
    // + 10.
    EXPECT_EQ(sent(site), "dated=2; session=3");
    now = kNow + 25;
    EXPECT_EQ(sent(site), "session=3");
    // The expired cookies are gone from the store itself, not just left out of requests.
    EXPECT_EQ(store.cookies().size(), 1u);

    // A cookie that has already expired deletes its twin, and only that one.
    set("a=1", site);
    set("a=1; Path=/other", site);
    set("a=gone; Max-Age=0", site);
    // Max-Age=0 removed the a on the default path / but not the one on /other, because name,
    // domain and path must all match.
    EXPECT_EQ(sent(site), "session=3");
    EXPECT_EQ(sent(cookieUrl("https", "example.com", "/other")), "a=1; session=3");

    auto listed = store.cookies();
    ASSERT_EQ(listed.size(), 2u);
    // listed holds session and the /other cookie, which is index 1 here. Deleting it leaves only
    // session.
    store.deleteCookie(listed[1]);
    EXPECT_EQ(sent(cookieUrl("https", "example.com", "/other")), "session=3");
}

TEST_F(Cookies, EndingTheSessionKeepsCookiesWithAnExpiry)
{
    const CookieURL site = cookieUrl("https", "example.com");
    set("session=1", site);
    set("kept=2; Max-Age=3600", site);
    // Only cookies without an expiry are removed.
    store.removeSessionCookies();
    EXPECT_EQ(sent(site), "kept=2");
}

TEST_F(Cookies, StoringChecksWhoSetsTheCookie)
{
    // A cookie made by hand for another site is refused like a parsed one.
    Cookie foreign;
    foreign.name = "f";
    foreign.value = "1";
    foreign.domain = "bank.example";
    foreign.path = "/";
    // setCookies checks the domain against the URL even for cookies not parsed from a header.
    // bank.example does not cover evil.example, so the cookie is refused.
    store.setCookies({ foreign }, cookieUrl("https", "evil.example"));
    EXPECT_TRUE(store.cookies().empty());
    store.setCookies({ foreign }, cookieUrl("https", "bank.example"));
    EXPECT_EQ(store.cookies().size(), 1u);
}

TEST_F(Cookies, ManyThreadsShareOneStore)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread writes its own name and a shared one 200 times and reads the store between
        // writes, so reads and writes from four threads interleave.
        threads.emplace_back([this, t] {
            const CookieURL site = cookieUrl("https", "example.com");
            for (int i = 0; i < 200; ++i) {
                set("t" + std::to_string(t) + "=" + std::to_string(i), site);
                set("shared=" + std::to_string(i), site);
                (void)store.cookiesForURL(site);
                (void)store.cookies();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto cookies = store.cookies();
    // Four per-thread names plus shared make five cookies. Every thread's last write is 199, so
    // shared ends at 199 whichever thread wrote last.
    EXPECT_EQ(cookies.size(), 5u);
    for (const Cookie& cookie : cookies)
        EXPECT_EQ(cookie.value, "199") << cookie.name;
}
