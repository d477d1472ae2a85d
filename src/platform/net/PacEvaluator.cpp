/*
 * Chooses proxies for a URL by running a proxy auto-config script in the duktape engine, which is
 * loaded on first use. Each evaluation forks a child process that defines the standard helpers,
 * runs the script, calls FindProxyForURL and writes the returned string back through a pipe. The
 * parent reads that answer under a deadline and a size cap, kills the child if either is passed,
 * and maps the child's exit status to the answer or to a PacEvaluator error. The child caps the
 * engine's heap with allocators that record each block's size, and it closes inherited descriptors
 * above the pipe. parseResult then turns the answer into ProxySettings, dropping entries it cannot
 * use.
 */
#include "platform/net/PacEvaluator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <duktape.h>

#include "platform/core/AsciiText.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/SharedLibrary.h"
#include "platform/core/SystemError.h"
#include "platform/net/HttpHeaders.h"

// The functions of duktape the evaluation calls; duktape.h's macros
// (duk_peval_lstring, duk_safe_to_string) are written out over them.
#define MONTRELLE_DUKTAPE_FUNCTIONS(F) \
    F(duk_create_heap)                 \
    F(duk_eval_raw)                    \
    F(duk_get_global_string)           \
    F(duk_get_string)                  \
    F(duk_is_function)                 \
    F(duk_is_string)                   \
    F(duk_pcall)                       \
    F(duk_pop)                         \
    F(duk_push_c_function)             \
    F(duk_push_lstring)                \
    F(duk_push_null)                   \
    F(duk_push_string)                 \
    F(duk_put_global_string)           \
    F(duk_safe_to_lstring)

namespace montrelle {

namespace {

// The script engine is loaded when a proxy script is first run, not at
// every start (see SharedLibrary).
struct DuktapeLibrary {
    // One member per function named in MONTRELLE_DUKTAPE_FUNCTIONS; the child calls each of them
    // through s_child.duk.
    MONTRELLE_DUKTAPE_FUNCTIONS(MONTRELLE_SHARED_LIBRARY_FUNCTION)
};

// A function-local static is initialized only once, even when threads race, so every later call
// returns the same result without retrying, including a failure to load.
const ErrorOr<DuktapeLibrary>& duktapeLibrary()
{
    static const ErrorOr<DuktapeLibrary> loaded
        = MONTRELLE_LOAD_SHARED_LIBRARY(DuktapeLibrary, "libduktape.so.207", MONTRELLE_DUKTAPE_FUNCTIONS);
    return loaded;
}

// The standard helpers that need no system service, in the script's own
// language. Names with two underscores are ours.
constexpr const char* kHelpers = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
    host = String(host); domain = String(domain);
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
    host = String(host); hostdom = String(hostdom);
    return host === hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function __ipv4(text) {
    var parts = String(text).split('.');
    if (parts.length !== 4) return null;
    var value = 0;
    for (var i = 0; i < 4; i++) {
        if (!/^[0-9]{1,3}$/.test(parts[i])) return null;
        var n = parseInt(parts[i], 10);
        if (n > 255) return null;
        value = value * 256 + n;
    }
    return value;
}
function isInNet(host, pattern, mask) {
    var address = __ipv4(host);
    if (address === null) {
        var resolved = dnsResolve(host);
        if (resolved === null) return false;
        address = __ipv4(resolved);
    }
    var p = __ipv4(pattern), m = __ipv4(mask);
    if (address === null || p === null || m === null) return false;
    var bits = 4294967296;
    for (var i = 0; i < 32; i++) {
        bits /= 2;
        var inMask = Math.floor(m / bits) % 2 === 1;
        if (inMask && Math.floor(address / bits) % 2 !== Math.floor(p / bits) % 2) return false;
    }
    return true;
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function shExpMatch(str, shexp) {
    var pattern = String(shexp).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
    return new RegExp('^' + pattern + '$').test(String(str));
}
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __arguments(args) {
    var list = Array.prototype.slice.call(args);
    var gmt = list.length > 0 && list[list.length - 1] === 'GMT';
    if (gmt) list.pop();
    var now = new Date();
    return { list: list, gmt: gmt, now: {
        day: gmt ? now.getUTCDay() : now.getDay(),
        date: gmt ? now.getUTCDate() : now.getDate(),
        month: gmt ? now.getUTCMonth() : now.getMonth(),
        year: gmt ? now.getUTCFullYear() : now.getFullYear(),
        seconds: gmt ? now.getUTCHours() * 3600 + now.getUTCMinutes() * 60 + now.getUTCSeconds()
                     : now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds() } };
}
function __inRange(low, high, value) { return low <= high ? (low <= value && value <= high) : (value >= low || value <= high); }
function weekdayRange() {
    var a = __arguments(arguments);
    if (a.list.length < 1 || a.list.length > 2) return false;
    var first = __days.indexOf(a.list[0]);
    var last = a.list.length === 2 ? __days.indexOf(a.list[1]) : first;
    if (first < 0 || last < 0) return false;
    // Days out of order name just the two days, as the helpers' published
    // description has it ("FRI", "MON": Friday and Monday).
    if (first > last) return a.now.day === first || a.now.day === last;
    return first <= a.now.day && a.now.day <= last;
}
function dateRange() {
    var a = __arguments(arguments);
    var weights = { year: 10000, month: 100, date: 1 };
    var parts = [];
    for (var i = 0; i < a.list.length; i++) {
        var month = __months.indexOf(a.list[i]);
        if (month >= 0) { parts.push({ kind: 'month', value: month }); continue; }
        var n = parseInt(a.list[i], 10);
        if (isNaN(n) || n < 1) return false;
        parts.push(n > 31 ? { kind: 'year', value: n } : { kind: 'date', value: n });
    }
    if (parts.length === 1) return a.now[parts[0].kind] === parts[0].value;
    if (parts.length !== 2 && parts.length !== 4 && parts.length !== 6) return false;
    var half = parts.length / 2, low = 0, high = 0, now = 0;
    for (i = 0; i < half; i++) {
        var kind = parts[i].kind;
        if (parts[i + half].kind !== kind) return false;
        low += parts[i].value * weights[kind];
        high += parts[i + half].value * weights[kind];
        now += a.now[kind] * weights[kind];
    }
    return __inRange(low, high, now);
}
function timeRange() {
    var a = __arguments(arguments), n = [];
    for (var i = 0; i < a.list.length; i++) {
        var value = parseInt(a.list[i], 10);
        if (isNaN(value) || value < 0) return false;
        n.push(value);
    }
    var now = a.now.seconds, low, high;
    if (n.length === 1) return Math.floor(now / 3600) === n[0];
    if (n.length === 2) { low = n[0] * 3600; high = n[1] * 3600 - 1; }
    else if (n.length === 4) { low = n[0] * 3600 + n[1] * 60; high = n[2] * 3600 + n[3] * 60 - 1; }
    else if (n.length === 6) { low = n[0] * 3600 + n[1] * 60 + n[2]; high = n[3] * 3600 + n[4] * 60 + n[5]; }
    else return false;
    return __inRange(low, high, now);
}
function alert() {}
)JS";

// Limit on the bytes the parent reads from the child; once the answer passes it, the child is
// killed and the evaluation fails.
constexpr size_t kMaxAnswer = 64 * 1024;

// Everything the child needs, set in the child only.
struct ChildContext {
    // Both point into the parent's objects, which stay valid in the child because fork copies the
    // parent's memory.
    const PacEvaluator::Options* options = nullptr;
    const DuktapeLibrary* duk = nullptr;
    // Bytes the engine holds and has not freed, not counting the size headers.
    size_t used = 0;
    // Set when the cap refuses a request, so the fatal handler and a failed step report
    // OutOfMemory instead of a script failure.
    bool exhausted = false;
};
// Global because the allocators and the C functions called from the script receive no pointer to
// it; evaluateInChild fills it before the heap is made.
ChildContext s_child;

// Allocations carry their size in front, so the cap can count frees too.
constexpr size_t kHeader = alignof(std::max_align_t);

// Compares the request with the room left instead of adding it to used, so a huge size cannot wrap
// the test. With a 1 MiB limit and 1 000 000 bytes used, a request of 100 000 bytes is refused
// because only 48 576 bytes remain.
void* capAlloc(void*, duk_size_t size)
{
    if (size > s_child.options->memoryLimit - s_child.used) {
        s_child.exhausted = true;
        return nullptr;
    }
    // The size goes into the first kHeader bytes, and the pointer returned lies just past them, so
    // it keeps the alignment that malloc gives.
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    // A malloc failure leaves exhausted unset, so the engine's error is reported as a script
    // failure.
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    s_child.used += size;
    return block + kHeader;
}

// Reads back the size stored in front of the block, so used falls by exactly what the allocation
// added; freeing null does nothing, as with free.
void capFree(void*, void* pointer)
{
    if (!pointer)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    s_child.used -= size;
    std::free(block);
}

// Keeps realloc's conventions: a null pointer allocates and a zero size frees. Only growth is
// checked against the room left, so the cap never refuses a shrink.
void* capRealloc(void* udata, void* pointer, duk_size_t size)
{
    if (!pointer)
        return capAlloc(udata, size);
    if (size == 0) {
        capFree(udata, pointer);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    if (size > old && size - old > s_child.options->memoryLimit - s_child.used) {
        s_child.exhausted = true;
        return nullptr;
    }
    // If realloc fails it leaves the old block and its header unchanged, so used stays as it was.
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    // For example, with 5000 bytes used, growing a 1000-byte block to 3000 bytes gives 5000 - 1000
    // + 3000 = 7000.
    s_child.used = s_child.used - old + size;
    return grown + kHeader;
}

// _exit skips atexit handlers and the flushing of the stdio buffers copied from the parent, which
// would otherwise be written a second time.
[[noreturn]] void childExit(int code)
{
    _exit(code);
}

// Duktape's fatal handler must not return. The exit code tells the parent whether the memory cap
// caused the failure.
void fatalHandler(void*, const char*)
{
    childExit(s_child.exhausted ? PacEvaluator::OutOfMemory : PacEvaluator::ScriptFailed);
}

// Used for dnsResolve when Options gives no resolve function. It returns the first IPv4 address
// from getaddrinfo as dotted text, or nothing on any failure.
std::optional<std::string> systemResolve(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = "";
    auto* address = reinterpret_cast<sockaddr_in*>(list->ai_addr);
    bool done = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(list);
    return done ? std::optional<std::string>(text) : std::nullopt;
}

std::string systemAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "127.0.0.1";
    std::string found = "127.0.0.1";
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = "";
        auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
            found = text;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

// duktape.h's duk_safe_to_string.
const char* safeToString(duk_context* context, duk_idx_t index)
{
    return s_child.duk->duk_safe_to_lstring(context, index, nullptr);
}

// duktape.h's duk_peval_lstring: 0 when the code ran, else its error is
// on the stack.
duk_int_t evalSafely(duk_context* context, std::string_view code)
{
    // Passes the same flags as that macro: the code is given by pointer and length, and an error
    // is caught rather than thrown.
    return s_child.duk->duk_eval_raw(context, code.data(), code.size(),
        DUK_COMPILE_EVAL | DUK_COMPILE_NOSOURCE | DUK_COMPILE_SAFE | DUK_COMPILE_NOFILENAME);
}

// The script's dnsResolve(host). The host is coerced to a string and answered by Options' resolve
// if set, otherwise by the system lookup. An unresolvable name gives null, which isResolvable and
// isInNet test for.
duk_ret_t jsDnsResolve(duk_context* context)
{
    const DuktapeLibrary& duk = *s_child.duk;
    std::string host = safeToString(context, 0);
    const auto& resolve = s_child.options->resolve;
    auto address = resolve ? resolve(host) : systemResolve(host);
    if (address)
        duk.duk_push_string(context, address->c_str());
    else
        duk.duk_push_null(context);
    // One return value: the one just pushed.
    return 1;
}

// A fixed address in Options takes precedence over the interface lookup; an empty string means
// none was given.
duk_ret_t jsMyIpAddress(duk_context* context)
{
    const std::string& fixed = s_child.options->myIpAddress;
    std::string address = fixed.empty() ? systemAddress() : fixed;
    s_child.duk->duk_push_string(context, address.c_str());
    return 1;
}

void writeAll(int fd, std::string_view text)
{
    // The child has no one to tell of a failed write: the parent sees the
    // short answer.
    FileDescriptor::writeAll(fd, text.data(), text.size());
}

// Runs in the child: answers on `fd` and exits with an ErrorCode, 0 for a
// result.
[[noreturn]] void evaluateInChild(int fd, const DuktapeLibrary& duk, const PacEvaluator::Options& options, const std::string& script,
    const std::string& url, const std::string& host)
{
    // Nothing of the parent's stays open here: no socket or file can be
    // reached by the script, and no other evaluation's pipe is held open.
    if (fd != 3) {
        // Moving the pipe to descriptor 3 lets a single close_range call close everything above
        // it.
        dup2(fd, 3);
        fd = 3;
    }
    // Closes every descriptor from 4 up, while 0 to 2 stay open.
    close_range(4, ~0U, 0);
    // If the parent dies the child must not run on; and its processor time
    // is capped should the parent's kill go astray.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The soft limit is the timeout plus two seconds and the hard limit the timeout plus three;
    // the conversion to rlim_t drops any fraction, so a timeout of 5.5 gives 7 and 8 seconds of
    // processor time. Passing the soft limit raises SIGXCPU and the hard one SIGKILL, which the
    // parent reports as an ending by signal.
    rlimit cpu { rlim_t(options.timeoutSeconds) + 2, rlim_t(options.timeoutSeconds) + 3 };
    setrlimit(RLIMIT_CPU, &cpu);

    // Set before the heap is made, because the allocators read the limit from s_child from the
    // first allocation on.
    s_child.options = &options;
    s_child.duk = &duk;
    // The heap allocates through the capped functions, and engine failures reach fatalHandler,
    // which ends the child with an exit code the parent understands.
    duk_context* context = duk.duk_create_heap(capAlloc, capRealloc, capFree, nullptr, fatalHandler);
    if (!context)
        childExit(PacEvaluator::OutOfMemory);
    // The two helpers that need system services are C functions exposed as globals; dnsResolve
    // takes one argument and myIpAddress none.
    duk.duk_push_c_function(context, jsDnsResolve, 1);
    duk.duk_put_global_string(context, "dnsResolve");
    duk.duk_push_c_function(context, jsMyIpAddress, 0);
    duk.duk_put_global_string(context, "myIpAddress");

    // When a step fails, the error value on top of the stack is written as the answer text, which
    // the parent puts into its message. A hit memory cap takes precedence and exits with
    // OutOfMemory without writing anything.
    auto fail = [&](duk_context* ctx) {
        if (s_child.exhausted)
            childExit(PacEvaluator::OutOfMemory);
        writeAll(fd, safeToString(ctx, -1));
        childExit(PacEvaluator::ScriptFailed);
    };
    // The helpers run first so the script can use or replace them. Each eval leaves its completion
    // value on the stack, which is popped.
    if (evalSafely(context, kHelpers) != 0)
        fail(context);
    duk.duk_pop(context);
    if (evalSafely(context, script) != 0)
        fail(context);
    duk.duk_pop(context);
    // duk_get_global_string pushes a value even when the name is missing, so the single test also
    // rejects a global that is not a function.
    if (!duk.duk_get_global_string(context, "FindProxyForURL") || !duk.duk_is_function(context, -1)) {
        writeAll(fd, "the script defines no FindProxyForURL function");
        childExit(PacEvaluator::ScriptFailed);
    }
    // The arguments are pushed in the order FindProxyForURL(url, host), each with its length, so
    // embedded NUL bytes are kept.
    duk.duk_push_lstring(context, url.data(), url.size());
    duk.duk_push_lstring(context, host.data(), host.size());
    // duk_pcall catches anything the script throws and leaves the error where the result would be.
    if (duk.duk_pcall(context, 2) != 0)
        fail(context);
    if (!duk.duk_is_string(context, -1)) {
        writeAll(fd, "FindProxyForURL returned no string");
        childExit(PacEvaluator::ScriptFailed);
    }
    // No terminator is written. The parent reads until end of file, so the pipe closing when the
    // child exits marks the end of the answer.
    writeAll(fd, duk.duk_get_string(context, -1));
    childExit(0);
}

// Every error from this file is in PacEvaluator::ErrorDomain, with the ErrorCode as its code.
Error evaluatorError(PacEvaluator::ErrorCode code, std::string message)
{
    return Error(PacEvaluator::ErrorDomain, code, std::move(message));
}

}

PacEvaluator::PacEvaluator(std::string script)
    : PacEvaluator(std::move(script), Options())
{
}

PacEvaluator::PacEvaluator(std::string script, Options options)
    : m_script(std::move(script))
    , m_options(std::move(options))
{
}

// For https and wss, the script sees only the scheme, the Host header value and "/", so the path
// and query of a secure request never reach it. Other schemes pass the full absolute form.
std::string PacEvaluator::scriptURL(const Url& url)
{
    std::string scheme = asciiLowercase(url.scheme());
    if (scheme == "https" || scheme == "wss")
        return scheme + "://" + url.hostHeader() + "/";
    return url.absoluteFormTarget();
}

// An evaluation error passes up unchanged through MONTRELLE_TRY; otherwise the raw answer is
// parsed.
ErrorOr<std::vector<ProxySettings>> PacEvaluator::proxiesForURL(const Url& url) const
{
    auto answer = MONTRELLE_TRY(run(scriptURL(url), url.host()));
    return parseResult(answer);
}

ErrorOr<std::string> PacEvaluator::run(const std::string& url, const std::string& host) const
{
    // Loaded here rather than in the child, which could not report the
    // failure as plainly and must not take the loader's locks: another
    // thread may have held them at the fork.
    const ErrorOr<DuktapeLibrary>& duk = duktapeLibrary();
    if (duk.isError())
        return evaluatorError(SystemFailure, duk.error().message);
    // O_CLOEXEC keeps the pipe out of programs that other threads exec. The child still holds the
    // write end, because fork keeps it open and the child never execs.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return evaluatorError(SystemFailure, std::string("cannot make a pipe: ") + systemErrorText(errno));
    // The child runs evaluateInChild and never returns here, because that function always ends in
    // _exit.
    pid_t pid = fork();
    if (pid < 0) {
        int saved = errno;
        close(fds[0]);
        close(fds[1]);
        return evaluatorError(SystemFailure, std::string("cannot start the script's process: ") + systemErrorText(saved));
    }
    if (pid == 0) {
        close(fds[0]);
        evaluateInChild(fds[1], *duk, m_options, m_script, url, host);
    }
    // The parent must drop its own write end, or read would never see end of file after the child
    // exits.
    close(fds[1]);

    using Clock = std::chrono::steady_clock;
    // timeoutSeconds may be fractional. It becomes a steady-clock deadline, so changes to the wall
    // clock neither stretch nor shorten it.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_options.timeoutSeconds));
    std::string answer;
    bool timedOut = false;
    bool tooLong = false;
    for (;;) {
        // Truncated to whole milliseconds, so less than one millisecond left counts as timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd poller { fds[0], POLLIN, 0 };
        // Each wait lasts at most a minute and is recomputed from the deadline, so retries after
        // EINTR do not extend it. A 0.5 s timeout waits 500 ms once, then finds no time left.
        int ready = poll(&poller, 1, int(std::min<long long>(left, 1000 * 60)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        char buffer[4096];
        // A read of 0 is end of file, meaning the child has closed the pipe, usually by exiting,
        // and the loop ends.
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
        // Checked after appending, so up to one buffer past kMaxAnswer may be held before the
        // kill.
        if (answer.size() > kMaxAnswer) {
            tooLong = true;
            break;
        }
    }
    close(fds[0]);
    // The child is killed only when the parent has given up. Otherwise waitpid waits for the child
    // to end by itself.
    if (timedOut || tooLong)
        kill(pid, SIGKILL);
    int status = 0;
    pid_t waited;
    // The child is reaped on every path so no zombie is left, and the wait is retried after EINTR.
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return evaluatorError(SystemFailure, std::string("cannot learn how the script's process ended: ") + systemErrorText(errno));
    // The timeout and overflow checks come before the exit status, which in those cases would only
    // show the SIGKILL.
    if (timedOut)
        return evaluatorError(TimedOut, "the script ran past its time limit");
    if (tooLong)
        return evaluatorError(ScriptFailed, "the script's answer is too long");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return answer;
    // The child exits with ErrorCode values. OutOfMemory is reported on its own; any other nonzero
    // exit is a script failure carrying whatever text the child wrote.
    if (WIFEXITED(status) && WEXITSTATUS(status) == OutOfMemory)
        return evaluatorError(OutOfMemory, "the script ran out of memory");
    // This includes SIGXCPU from the processor-time limit.
    if (WIFSIGNALED(status))
        return evaluatorError(ScriptFailed, "the script's process ended by signal " + std::to_string(WTERMSIG(status)));
    return evaluatorError(ScriptFailed, answer.empty() ? "the script failed" : "the script failed: " + answer);
}

// Entries are separated by semicolons; each is a keyword, matched without regard to case, and an
// optional host:port. Unusable entries are skipped rather than treated as errors, so "FOO; PROXY
// p:8080" yields one HTTP proxy. The result is an error only when no entry is usable.
ErrorOr<std::vector<ProxySettings>> PacEvaluator::parseResult(std::string_view result)
{
    std::vector<ProxySettings> proxies;
    while (!result.empty()) {
        size_t semicolon = result.find(';');
        std::string_view entry = trimmedWhitespace(result.substr(0, semicolon));
        // The last entry has no semicolon: substr with npos takes the rest and result becomes
        // empty, which ends the loop. A trailing ';' leaves an empty entry, which matches no
        // keyword and is dropped.
        result = semicolon == std::string_view::npos ? std::string_view() : result.substr(semicolon + 1);
        size_t space = entry.find_first_of(" \t");
        std::string keyword(entry.substr(0, space));
        // ASCII-only uppercasing, so the match does not depend on the locale.
        for (char& c : keyword)
            c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        std::string_view target = space == std::string_view::npos ? std::string_view() : trimmedWhitespace(entry.substr(space));
        // A default ProxySettings stands for DIRECT. DIRECT followed by anything matches no branch
        // below and is skipped.
        if (keyword == "DIRECT" && target.empty()) {
            proxies.push_back(ProxySettings {});
            continue;
        }
        ProxySettings proxy;
        int defaultPort = 80;
        if (keyword == "PROXY" || keyword == "HTTP") {
            proxy.type = ProxySettings::Type::Http;
        } else if (keyword == "HTTPS") {
            proxy.type = ProxySettings::Type::Https;
            defaultPort = 443;
        } else if (keyword == "SOCKS" || keyword == "SOCKS4") {
            proxy.type = ProxySettings::Type::Socks4a;
            defaultPort = 1080;
        } else if (keyword == "SOCKS5") {
            proxy.type = ProxySettings::Type::Socks5;
            defaultPort = 1080;
        } else {
            continue;
        }
        // A target containing a space, slash or '@' is refused before parsing, so "PROXY a b" or
        // one with a user part is dropped.
        if (target.empty() || target.find_first_of(" \t/@") != std::string_view::npos)
            continue;
        auto url = Url::parse("x://" + std::string(target));
        if (url.isError() || url->host().empty() || !url->path().empty() || url->query())
            continue;
        proxy.host = url->host();
        proxy.port = url->port().value_or(defaultPort);
        // A port that parses to zero or less makes the entry unusable.
        if (proxy.port <= 0)
            continue;
        proxies.push_back(std::move(proxy));
    }
    if (proxies.empty())
        return evaluatorError(NoProxyNamed, "the script named no usable proxy");
    return proxies;
}

}
