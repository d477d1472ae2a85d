/*
 * Tests the PAC script evaluator: how it runs FindProxyForURL, turns the returned text into
 * ProxySettings lists, and fails. The central test writes the same script and URLs to a temporary
 * folder and runs them through pacparser in a Python child process. It then parses pacparser's
 * text with PacEvaluator::parseResult so both answers are compared in one normalized form. Other
 * tests cover how much of a URL the script sees, result-list syntax, error reporting, the time and
 * memory limits, and the resolver and local address injected through Options. A local describe
 * overload prefixes errors with "error: " so expected strings can name failures and successes
 * alike.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "support/AuthTestSupport.h"
#include "support/ChildProcess.h"
#include "platform/net/PacEvaluator.h"

namespace montrelle {
namespace {

using test::describe;

std::string describe(const ErrorOr<std::vector<ProxySettings>>& result)
{
    // Adds error results to the shared describe, which only knows settings lists.
    return result.isError() ? "error: " + result.error().message : describe(*result);
}

ErrorOr<std::vector<ProxySettings>> evaluate(const std::string& script, const std::string& url, PacEvaluator::Options options = {})
{
    // Builds a fresh evaluator for each call, so no script state carries over between cases; the
    // URL must parse or value() fails.
    return PacEvaluator(script, std::move(options)).proxiesForURL(Url::parse(url).value());
}

// Every helper, steered so that names are only ever looked up when they are
// "localhost" or address literals: the test machine's resolver is not asked.
const char* const kAllHelpersScript = R"JS(
function FindProxyForURL(url, host) {
    var literal = /^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/.test(host);
    if (isPlainHostName(host))
        return host == "localhost" && isResolvable(host) && dnsResolve(host) == "127.0.0.1" ? "DIRECT" : "PROXY plain:8080";
    if (dnsDomainIs(host, ".corp.example")) return "PROXY corp-proxy:8080";
    if (localHostOrDomainIs(host, "www.site.example")) return "PROXY site:81";
    if (shExpMatch(url, "http://*.images.example/*.jpg")) return "PROXY images:3128; DIRECT";
    if (shExpMatch(host, "cdn?.example.org")) return "SOCKS cdn-socks:1080";
    if (dnsDomainLevels(host) > 3) return "PROXY deep:8000";
    if (literal && isInNet(host, "10.0.0.0", "255.0.0.0")) return "DIRECT";
    if (literal && isInNet(host, "192.168.1.0", "255.255.255.0")) return "SOCKS5 lan-socks:1081";
    if (literal && isInNet(dnsResolve(host), "172.16.0.0", "255.240.0.0")) return "PROXY private:3128";
    if (host == "me.example") return isInNet(myIpAddress(), "192.0.2.0", "255.255.255.0") ? "PROXY near:1" : "PROXY far:1";
    if (host == "week.example") return weekdayRange("SUN", "SAT") ? "PROXY everyday:1" : "DIRECT";
    // Days in order only: pacparser reads "MON", "SUN" as no day at all,
    // where ours takes the two days named, so the two part on those days.
    if (host == "weekgmt.example") return weekdayRange("TUE", "SAT", "GMT") ? "PROXY tuesat:1" : "PROXY ends:1";
    if (host == "weekdays.example") return weekdayRange("MON", "FRI", "GMT") || weekdayRange("SAT", "GMT") || weekdayRange("SUN", "GMT") ? "PROXY allweek:1" : "DIRECT";
    if (host == "noday.example") return weekdayRange("XYZ") ? "PROXY bad:1" : "PROXY noday:1";
    if (host == "date.example") return dateRange(1995) ? "PROXY old:1" : "PROXY current:1";
    if (host == "months.example") return dateRange("JAN", "DEC") ? "PROXY year:1" : "DIRECT";
    if (host == "years.example") return dateRange(2000, 2999, "GMT") ? "PROXY millennium:1" : "DIRECT";
    if (host == "time.example") return timeRange(0, 0, 0, 23, 59, 59) ? "PROXY allday:1" : "DIRECT";
    if (url.substring(0, 6) == "https:") return url == "https://" + host + "/" ? "HTTPS secure-clean:443" : "PROXY secure-path:443";
    return "PROXY default:3128; SOCKS5 fallback:1080; DIRECT";
}
)JS";

const char* const kMyAddress = "192.0.2.10";

// The choices of pacparser, an independent evaluator, for the same script
// and the same URL and host strings.
std::vector<std::string> pacparserChoices(const std::string& script, const std::vector<std::pair<std::string, std::string>>& queries)
{
    // The process id in the folder name keeps concurrent test processes from sharing files.
    auto folder = std::filesystem::temp_directory_path() / ("pac-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is destroyed at the end of the statement, which flushes the script
    // before Python reads it.
    std::ofstream(folder / "script.pac") << script;
    {
        // Kept in its own block so the queries file is closed and flushed before the command runs.
        std::ofstream list(folder / "queries");
        for (const auto& [url, host] : queries)
            list << url << ' ' << host << '\n';
    }
    std::ofstream(folder / "run.py") << "import sys, pacparser\n"
                                        "pacparser.init()\n"
                                        "pacparser.setmyip(sys.argv[3])\n"
                                        "pacparser.parse_pac_file(sys.argv[1])\n"
                                        "for line in open(sys.argv[2]):\n"
                                        "    url, host = line.rstrip('\\n').split(' ')\n"
                                        "    print(pacparser.find_proxy(url, host))\n"
                                        "pacparser.cleanup()\n";
    // stderr is merged into the output so a missing module or script error shows up as lines. The
    // line count then differs, and the assertion in the caller prints the first line.
    std::string command = "/usr/bin/python3 -W ignore " + (folder / "run.py").string() + " " + (folder / "script.pac").string()
        + " " + (folder / "queries").string() + " " + kMyAddress + " 2>&1";
    std::vector<std::string> lines;
    std::istringstream output(test::runShell(command).output);
    for (std::string line; std::getline(output, line);) {
        // Drops any carriage returns so the lines compare equal to our evaluator's text.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Removes the temporary files; the output has already been collected.
    std::filesystem::remove_all(folder);
    return lines;
}

TEST(PacEvaluatorTest, AgreesWithAnIndependentEvaluatorOnEveryHelper)
{
    const char* const urls[] = {
        "http://localhost/",
        "http://intranet/path",
        "http://wiki.corp.example/page",
        "http://www.site.example/",
        "http://pics.images.example/cat.jpg",
        "http://pics.images.example/cat.png",
        "http://cdn1.example.org/lib.js",
        "http://cdn12.example.org/",
        "http://a.b.c.d.example/",
        "http://10.20.30.40/",
        "http://192.168.1.77:8080/",
        "http://192.168.2.1/",
        "http://172.20.1.1/",
        "http://me.example/",
        "http://week.example/",
        "http://weekgmt.example/",
        "http://weekdays.example/",
        "http://noday.example/",
        "http://date.example/",
        "http://months.example/",
        "http://years.example/",
        "http://time.example/",
        "https://secure.example/account?token=abc",
        "https://user:pw@secure.example:8443/x",
        "http://plain.example/default#part",
    };
    std::vector<std::pair<std::string, std::string>> queries;
    for (const char* text : urls) {
        auto url = Url::parse(text).value();
        // Each query uses the same reduced URL our evaluator hands the script, so both evaluators
        // see identical strings for https addresses.
        queries.emplace_back(PacEvaluator::scriptURL(url), url.host());
    }
    auto expected = pacparserChoices(kAllHelpersScript, queries);
    ASSERT_EQ(expected.size(), queries.size()) << "pacparser said: " << (expected.empty() ? "" : expected.front());

    PacEvaluator::Options options;
    options.myIpAddress = kMyAddress;
    PacEvaluator evaluator(kAllHelpersScript, options);
    std::set<std::string> distinct;
    for (size_t i = 0; i < queries.size(); ++i) {
        auto ours = evaluator.proxiesForURL(Url::parse(urls[i]).value());
        ASSERT_FALSE(ours.isError()) << urls[i] << ": " << ours.error().message;
        // pacparser's raw string goes through our parser so both sides differ only in what they
        // chose, not in spelling.
        auto theirs = PacEvaluator::parseResult(expected[i]);
        ASSERT_FALSE(theirs.isError()) << urls[i] << ": pacparser said " << expected[i];
        EXPECT_EQ(describe(*ours), describe(*theirs)) << urls[i] << " (pacparser: " << expected[i] << ")";
        distinct.insert(describe(*ours));
    }
    // The table reaches nearly every branch of the script.
    EXPECT_GE(distinct.size(), 20u);
}

TEST(PacEvaluatorTest, SecureUrlsShowOnlySchemeAndHost)
{
    struct Case {
        std::string url;
        std::string shown;
    };
    // https and wss keep only scheme, host as written and any port, dropping user info, path,
    // query and fragment. http keeps path and query but still drops user info and fragment.
    const Case cases[] = {
        { "https://user:pw@Host.example:8443/path?token=secret#frag", "https://Host.example:8443/" },
        { "https://host.example/path?token=secret", "https://host.example/" },
        { "https://[2001:db8::1]/a", "https://[2001:db8::1]/" },
        { "wss://host.example/socket?key=1", "wss://host.example/" },
        { "http://user:pw@host.example/path?q=1#frag", "http://host.example/path?q=1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PacEvaluator::scriptURL(Url::parse(c.url).value()), c.shown) << c.url;

    // And that is what the script itself receives.
    const char* echo = R"JS(function FindProxyForURL(url, host) {
        return url.indexOf("secret") >= 0 || url.indexOf("path") >= 0 ? "PROXY leaked:1" : "PROXY clean:1"; })JS";
    // The secure URL reaches the script without its path or query, so neither "secret" nor "path"
    // appears; the plain http URL keeps both and the script reports a leak.
    EXPECT_EQ(describe(evaluate(echo, "https://host.example/path?token=secret")), "http clean:1");
    EXPECT_EQ(describe(evaluate(echo, "http://host.example/path?token=secret")), "http leaked:1");
}

TEST(PacEvaluatorTest, ReadsResultLists)
{
    struct Case {
        std::string result;
        std::string expected;
    };
    // The cases fix these rules: keywords match in any case, and empty entries are skipped. SOCKS
    // and SOCKS4 both become socks4a, and a missing port defaults to 80, 443 or 1080 by type. An
    // IPv6 host loses its brackets in the description. Unusable entries are skipped, and only a
    // list with nothing usable left is an error.
    const Case cases[] = {
        { "DIRECT", "direct" },
        { "PROXY a:8080", "http a:8080" },
        { "PROXY a:8080; SOCKS5 b:1080;DIRECT", "http a:8080; socks5 b:1080; direct" },
        { "  proxy  a:1 ;; ;", "http a:1" },
        { "HTTP a:1; HTTPS b:2; SOCKS c:3; SOCKS4 d:4", "http a:1; https b:2; socks4a c:3; socks4a d:4" },
        { "PROXY a", "http a:80" },
        { "HTTPS a", "https a:443" },
        { "SOCKS5 s", "socks5 s:1080" },
        { "PROXY [2001:db8::1]:3128", "http 2001:db8::1:3128" },
        // Entries that name nothing usable are passed over.
        { "QUIC q:443; PROXY a:1", "http a:1" },
        { "PROXY; PROXY a:b; PROXY a:1/x; PROXY u@a:1; DIRECT", "direct" },
        { "DIRECT extra", "error: the script named no usable proxy" },
        { "", "error: the script named no usable proxy" },
        { "PROXY :80", "error: the script named no usable proxy" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(PacEvaluator::parseResult(c.result)), c.expected) << '"' << c.result << '"';
}

TEST(PacEvaluatorTest, FailingScriptsAreErrors)
{
    struct Case {
        std::string script;
        std::string messagePart;
    };
    // One case for each way of failing: a parse error, no entry function, a thrown exception, a
    // non-string return, an unknown helper and an unusable answer. Each must carry ErrorDomain and
    // a telling fragment of the message.
    const Case cases[] = {
        { "function FindProxyForURL(url, host) { return \"DIRECT\"", "SyntaxError" },
        { "var notAFunction = 1;", "no FindProxyForURL" },
        { "function FindProxyForURL(url, host) { throw new Error('broken'); }", "broken" },
        { "function FindProxyForURL(url, host) { return 42; }", "no string" },
        { "function FindProxyForURL(url, host) { return undefinedHelper(host); }", "ReferenceError" },
        { "function FindProxyForURL(url, host) { return 'NOTHING useful'; }", "no usable proxy" },
    };
    for (const auto& c : cases) {
        auto result = evaluate(c.script, "http://example.com/");
        ASSERT_TRUE(result.isError()) << c.script;
        EXPECT_EQ(result.error().domain, PacEvaluator::ErrorDomain);
        EXPECT_NE(result.error().message.find(c.messagePart), std::string::npos) << result.error().message;
    }
}

TEST(PacEvaluatorTest, ARunawayScriptIsStoppedAtItsTimeLimit)
{
    struct Case {
        const char* what;
        std::string script;
        bool hangingResolver;
    };
    // The limit must cover both the call and the script's initial load, and also a helper that
    // blocks in native code instead of in JavaScript.
    const Case cases[] = {
        { "endless call", "function FindProxyForURL(url, host) { while (true) {} }", false },
        { "endless load", "while (true) {} function FindProxyForURL(url, host) { return 'DIRECT'; }", false },
        { "name lookup that never answers",
            "function FindProxyForURL(url, host) { return isResolvable('slow.example') ? 'PROXY a:1' : 'DIRECT'; }", true },
    };
    for (const auto& c : cases) {
        PacEvaluator::Options options;
        options.timeoutSeconds = 0.3;
        if (c.hangingResolver) {
            // Never returns, since pause() is re-entered after any signal; the evaluator has to
            // give up on the lookup itself.
            options.resolve = [](const std::string&) -> std::optional<std::string> {
                for (;;)
                    pause();
            };
        }
        auto start = std::chrono::steady_clock::now();
        auto result = evaluate(c.script, "http://example.com/", options);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(result.isError()) << c.what;
        EXPECT_EQ(result.error().code, PacEvaluator::TimedOut) << c.what;
        // Generous: the point is that it ends, not how fast.
        EXPECT_LT(seconds, 10.0) << c.what;
    }
}

TEST(PacEvaluatorTest, AScriptThatAllocatesWithoutEndHitsTheMemoryCap)
{
    PacEvaluator::Options options;
    options.memoryLimit = 8 * 1024 * 1024;
    // Far beyond what the allocation needs: ending by time would be a miss.
    options.timeoutSeconds = 60;
    // The text doubles on each pass: starting at 16 bytes, it takes 19 doublings to reach 8 MiB
    // (16 × 2^19), and each intermediate string stays alive in kept.
    const char* hog = R"JS(function FindProxyForURL(url, host) {
        var kept = [], text = "0123456789abcdef";
        while (true) { kept.push(text + kept.length); text = text + text; }
    })JS";
    auto result = evaluate(hog, "http://example.com/", options);
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error().code, PacEvaluator::OutOfMemory) << result.error().message;

    // A script within the cap runs as usual under it.
    auto fine = evaluate("function FindProxyForURL(u, h) { var a = []; for (var i = 0; i < 1000; i++) a.push('x' + i); return 'DIRECT'; }",
        "http://example.com/", options);
    EXPECT_EQ(describe(fine), "direct");
}

TEST(PacEvaluatorTest, HelpersUseTheGivenResolverAndAddress)
{
    PacEvaluator::Options options;
    options.myIpAddress = "198.51.100.7";
    // Only known.example resolves; every other name yields no address.
    options.resolve = [](const std::string& host) -> std::optional<std::string> {
        if (host == "known.example")
            return std::string("203.0.113.5");
        return std::nullopt;
    };
    // The four values are joined with dashes, and the dots of myIpAddress() become dashes too, so
    // the answer is one host-like token with a port.
    const char* script = R"JS(function FindProxyForURL(url, host) {
        return "PROXY " + [isResolvable(host), dnsResolve(host), isInNet(host, "203.0.113.0", "255.255.255.0"),
                           myIpAddress().replace(/\./g, "-")].join("-") + ":1";
    })JS";
    EXPECT_EQ(describe(evaluate(script, "http://known.example/", options)), "http true-203.0.113.5-true-198-51-100-7:1");
    // join renders a null or undefined element as an empty string, so the failed lookup appears as
    // two adjacent dashes, and isInNet on an unresolvable host is false.
    EXPECT_EQ(describe(evaluate(script, "http://unknown.example/", options)), "http false--false-198-51-100-7:1");
}

}
}
