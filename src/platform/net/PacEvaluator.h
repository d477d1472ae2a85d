#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/Url.h"

namespace montrelle {

// Runs a proxy auto-configuration script: its FindProxyForURL(url, host)
// with the standard helpers (isPlainHostName, dnsDomainIs,
// localHostOrDomainIs, isResolvable, isInNet, dnsResolve, myIpAddress,
// dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange).
//
// A script comes from the network and may loop, eat memory or wait on a name
// server for ever, so it runs in a child process: the parent waits for its
// answer up to a time limit and then kills it, and the child's script heap
// refuses to grow past a cap. A process is the only sound bound here: the
// packaged JavaScript engine is built without its execution-timeout hook, a
// thread that runs away cannot be stopped or reclaimed, and unwinding out of
// the engine from a signal handler would leave its heap corrupt. Forking
// costs a few milliseconds, which a script run once per request decision
// can afford. The child runs only the script and name lookups; should a
// lock that another thread of the parent held at the fork stall it, the
// time limit ends it like any other runaway.
class PacEvaluator {
public:
    struct Options {
        // Total time of one evaluation, name lookups included.
        double timeoutSeconds = 2.0;
        size_t memoryLimit = 32 * 1024 * 1024;
        // What myIpAddress() answers; empty: the first IPv4 address of an
        // interface that is up and not loopback, else 127.0.0.1.
        std::string myIpAddress;
        // Name lookups of the helpers (IPv4 dotted text); empty: the
        // system resolver.
        std::function<std::optional<std::string>(const std::string& host)> resolve;
    };

    // Errors in the domain "PacEvaluator".
    enum ErrorCode { ScriptFailed = 1,
        OutOfMemory = 2,
        TimedOut = 3,
        NoProxyNamed = 4,
        SystemFailure = 5 };
    static constexpr const char* ErrorDomain = "PacEvaluator";

    explicit PacEvaluator(std::string script);
    PacEvaluator(std::string script, Options options);

    // The proxies the script names for `url`, in order: DIRECT is an entry
    // of type None. An error when the script fails, runs past its bounds or
    // names nothing usable; the caller then goes direct.
    ErrorOr<std::vector<ProxySettings>> proxiesForURL(const Url& url) const;

    // The script's answer ("PROXY a:8080; SOCKS5 b:1080; DIRECT") as
    // proxies; entries this client cannot use are skipped.
    static ErrorOr<std::vector<ProxySettings>> parseResult(std::string_view result);
    // What the script is shown of a URL: never user information or a
    // fragment, and for https (and wss) only scheme://host/, since paths and
    // queries of secure requests can carry tokens.
    static std::string scriptURL(const Url& url);

private:
    ErrorOr<std::string> run(const std::string& url, const std::string& host) const;

    std::string m_script;
    Options m_options;
};

}
