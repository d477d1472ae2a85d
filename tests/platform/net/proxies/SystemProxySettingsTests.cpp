#include <gtest/gtest.h>

#include <map>

#include "support/AuthTestSupport.h"
#include "platform/net/SystemProxySettings.h"

namespace montrelle {
namespace {

using test::describe;

TEST(SystemProxySettingsTest, ChoosesTheProxyForEachUrl)
{
    using Environment = std::map<std::string, std::string>;
    struct Case {
        Environment environment;
        std::string url;
        std::string expected;
    };
    const Environment httpOnly { { "http_proxy", "http://proxy:3128" } };
    const Case cases[] = {
        { httpOnly, "http://example.com/", "http proxy:3128" },
        { httpOnly, "https://example.com/", "direct" },
        { { { "https_proxy", "secure-proxy:8443" } }, "https://example.com/", "http secure-proxy:8443" },
        { { { "HTTPS_PROXY", "upper:1" }, { "https_proxy", "lower:2" } }, "https://example.com/", "http lower:2" },
        { { { "HTTPS_PROXY", "upper:1" } }, "https://example.com/", "http upper:1" },
        { { { "HTTPS_PROXY", "upper:1" }, { "https_proxy", "" } }, "https://example.com/", "http upper:1" },
        // Upper-case HTTP_PROXY may come from a CGI request's Proxy header.
        { { { "HTTP_PROXY", "upper:1" } }, "http://example.com/", "direct" },
        { { { "all_proxy", "socks5://s:1080" } }, "http://example.com/", "socks5 s:1080" },
        { { { "ALL_PROXY", "socks4a://s" } }, "https://example.com/", "socks4a s:1080" },
        { { { "all_proxy", "socks5h://s:9" }, { "https_proxy", "p:1" } }, "https://example.com/", "http p:1" },
        { { { "http_proxy", "http://user:secret@proxy:3128/" } }, "http://example.com/", "http proxy:3128" },
        { { { "http_proxy", "https://tls-proxy" } }, "http://example.com/", "https tls-proxy:443" },
        { { { "http_proxy", "proxy" } }, "http://example.com/", "http proxy:1080" },
        { { { "http_proxy", "http://[2001:db8::1]:3128" } }, "http://example.com/", "http 2001:db8::1:3128" },
        { { { "http_proxy", "ftp://odd:21" } }, "http://example.com/", "direct" },
        { { { "http_proxy", "http://:3128" } }, "http://example.com/", "direct" },
        // Loopback is never sent to a proxy.
        { httpOnly, "http://localhost:8080/", "direct" },
        { httpOnly, "http://LOCALHOST./", "direct" },
        { httpOnly, "http://app.localhost/", "direct" },
        { httpOnly, "http://127.0.0.1/", "direct" },
        { httpOnly, "http://127.8.9.10/", "direct" },
        { httpOnly, "http://[::1]:631/", "direct" },
        { httpOnly, "http://128.0.0.1/", "http proxy:3128" },
        { httpOnly, "http://localhost.example.com/", "http proxy:3128" },
        // no_proxy: names, suffixes, addresses, ranges, everything.
        { { { "http_proxy", "p:1" }, { "no_proxy", "example.com" } }, "http://www.example.com/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "example.com" } }, "http://example.com/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "example.com" } }, "http://notexample.com/", "http p:1" },
        { { { "http_proxy", "p:1" }, { "no_proxy", ".example.com" } }, "http://example.com/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "*.example.com" } }, "http://a.b.example.com/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "Example.COM" } }, "http://www.EXAMPLE.com./", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "foo,  bar.org  baz" } }, "http://bar.org/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "foo,  bar.org  baz" } }, "http://baz/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "foo,  bar.org  baz" } }, "http://foo.org/", "http p:1" },
        { { { "http_proxy", "p:1" }, { "NO_PROXY", "*" } }, "http://anything/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "other" }, { "NO_PROXY", "*" } }, "http://anything/", "http p:1" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "192.168.0.0/16" } }, "http://192.168.4.5/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "192.168.0.0/16" } }, "http://192.169.0.1/", "http p:1" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "10.1.2.3" } }, "http://10.1.2.3:8080/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "10.1.2.3" } }, "http://10.1.2.4/", "http p:1" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "10.0.0.0/33" } }, "http://10.1.2.3/", "http p:1" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "fe80::/10" } }, "http://[fe80::1]/", "direct" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "[2001:db8::1]" } }, "http://[2001:db8::1]/", "direct" },
        // An address entry does not match a name, nor a name an address.
        { { { "http_proxy", "p:1" }, { "no_proxy", "10.0.0.0/8" } }, "http://10.example.com/", "http p:1" },
        { { { "http_proxy", "p:1" }, { "no_proxy", "1.2.3" } }, "http://4.1.2.3/", "http p:1" },
    };
    for (const auto& c : cases) {
        SystemProxySettings settings([&](const std::string& name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            if (found == c.environment.end())
                return std::nullopt;
            return found->second;
        });
        auto url = Url::parse(c.url);
        ASSERT_FALSE(url.isError()) << c.url;
        auto proxies = settings.proxiesForURL(*url);
        ASSERT_EQ(proxies.size(), 1u) << c.url;
        std::string environment;
        for (const auto& [name, value] : c.environment)
            environment += name + "=" + value + " ";
        EXPECT_EQ(describe(proxies.front()), c.expected) << c.url << " with " << environment;
    }
}

TEST(SystemProxySettingsTest, ReadsTheProcessEnvironment)
{
    setenv("https_proxy", "env-proxy:4444", 1);
    setenv("no_proxy", "skip.example", 1);
    auto settings = SystemProxySettings::fromEnvironment();
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    EXPECT_EQ(describe(settings.proxiesForURL(Url::parse("https://www.example/").value()).front()), "http env-proxy:4444");
    EXPECT_EQ(describe(settings.proxiesForURL(Url::parse("https://skip.example/").value()).front()), "direct");
}

}
}
