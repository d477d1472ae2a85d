#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/AliveToken.h"
#include "platform/core/AsciiText.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/Paths.h"
#include "platform/core/SystemError.h"
#include "platform/core/Thread.h"

using namespace montrelle;

TEST(AsciiText, OnlyAsciiLettersHaveCase)
{
    struct Case {
        std::string_view text;
        std::string_view lower;
    };
    const Case cases[] = {
        { "Content-Type", "content-type" },
        { "GZIP, Deflate", "gzip, deflate" },
        { "@[`{", "@[`{" }, // the neighbours of A-Z and a-z stay
        { "\xC3\x84RGER", "\xC3\x84rger" }, // UTF-8 bytes are not letters here
        { std::string_view("A\0B", 3), std::string_view("a\0b", 3) },
        { "", "" },
    };
    for (auto [text, lower] : cases)
        EXPECT_EQ(asciiLowercase(text), lower) << text;
}

TEST(AsciiText, ComparesIgnoringAsciiCaseOnly)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        { "Set-Cookie", "set-cookie", true },
        { "MD5-sess", "md5-SESS", true },
        { "", "", true },
        { "max-age", "max-age ", false }, // lengths differ
        { "expire", "expires", false },
        { "@", "`", false }, // 0x40 and 0x60 differ by the case bit but are no letters
        { "[", "{", false },
        { "\xC3\x84", "\xC3\xA4", false }, // Ä and ä in UTF-8: not ASCII, not folded
    };
    for (auto [a, b, equal] : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(a, b), equal) << a << " vs " << b;
        EXPECT_EQ(equalsIgnoringAsciiCase(b, a), equal) << b << " vs " << a;
    }
}

TEST(AsciiText, TrimsSpacesAndTabsAtEitherEnd)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "  text/html \t", "text/html" },
        { "\ta b\t", "a b" }, // inner whitespace stays
        { " \t \t", "" },
        { "", "" },
        { "\r\nvalue\n", "\r\nvalue\n" }, // line ends are no field whitespace
        { "\vx\f", "\vx\f" },
    };
    for (auto [text, trimmed] : cases)
        EXPECT_EQ(trimmedWhitespace(text), trimmed) << '"' << text << '"';
}

TEST(DistinctFolderTitles, FoldersSharingANameShowTheNearestParentsThatDiffer)
{
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { "names differ", { "/home/ann/Pictures", "/home/ann/Documents" }, { "Pictures", "Documents" } },
        { "parents differ", { "/home/ann/Pictures", "/media/usb/Pictures/" }, { "Pictures (ann)", "Pictures (usb)" } },
        { "parents' parents differ", { "/a/x/Pictures", "/b/x/Pictures", "/c/y/Pictures" },
            { "Pictures (a/x)", "Pictures (b/x)", "Pictures (y)" } },
        { "one inside the other's name", { "/Pictures", "/old/Pictures" }, { "Pictures", "Pictures (old)" } },
        { "the same folder twice", { "/a/Été", "/a/Été" }, { "Été", "Été" } },
        { "the root", { "/" }, { "/" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(distinctFolderTitles(c.paths), c.titles);
    }
}

TEST(SystemError, CarriesErrnoAndTheSystemsWords)
{
    struct Case {
        int errnoValue;
        std::string context;
        std::string message;
    };
    const Case cases[] = {
        { ENOENT, "", "No such file or directory" },
        { EACCES, "Cannot open \"/x\"", "Cannot open \"/x\": Permission denied" },
        { EISDIR, "reading", "reading: Is a directory" },
        { 99999, "", "Unknown error 99999" },
    };
    for (const auto& c : cases) {
        Error error = systemError(c.errnoValue, c.context);
        EXPECT_EQ(error.domain, "POSIXErrorDomain");
        EXPECT_EQ(error.code, c.errnoValue);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.underlying, nullptr);
    }
    EXPECT_EQ(systemErrorText(ENOSPC), "No space left on device");
}

TEST(FileDescriptor, WriteAllDeliversEveryByteAcrossShortWrites)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    // Four times a pipe's 64 KiB buffer: the writer has to wait for the
    // reader, and each write takes only part of what is left.
    std::string sent(256 * 1024, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = char(i * 7 + i / 251);
    std::string received;
    std::thread reader([&] {
        char buffer[10000];
        ssize_t n;
        while ((n = read(readEnd.get(), buffer, sizeof buffer)) > 0)
            received.append(buffer, size_t(n));
    });
    EXPECT_TRUE(FileDescriptor::writeAll(writeEnd.get(), sent.data(), sent.size()));
    ::close(writeEnd.release());
    reader.join();
    EXPECT_EQ(received, sent);
}

TEST(FileDescriptor, WriteAllFailsWithErrnoWhenTheFileRefuses)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    errno = 0;
    EXPECT_FALSE(FileDescriptor::writeAll(readEnd.get(), "x", 1)); // the read end of a pipe
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(FileDescriptor::writeAll(writeEnd.get(), "", 0));
}

// Every index is run once, each range but the last a whole number of
// steps, on no more threads than asked, the caller's among them.
TEST(InParts, CoverTheCountOnceInWholeStepsOnAtMostThePartsAsked)
{
    struct Case {
        size_t count, parts, step;
        size_t ranges; // that are not empty
    };
    const Case cases[] = {
        { 1000, 4, 64, 4 }, // 16 steps, the last short: 4 + 4 + 4 + 4
        { 100, 8, 64, 2 }, // two steps for eight parts: two ranges
        { 10, 3, 1, 3 },
        { 5, 0, 0, 1 }, // no parts nor step asked: one range of steps of 1
        { 0, 4, 64, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " in " + std::to_string(c.parts) + " of " + std::to_string(c.step));
        std::vector<std::atomic<int>> runs(c.count);
        std::mutex lock;
        std::vector<std::pair<size_t, size_t>> ranges;
        std::set<std::thread::id> threads;
        bool callerRan = false;
        const auto caller = std::this_thread::get_id();
        Thread::inParts(c.count, c.parts, c.step, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                ++runs[i];
            std::lock_guard guard(lock);
            if (begin < end)
                ranges.emplace_back(begin, end);
            threads.insert(std::this_thread::get_id());
            callerRan = callerRan || std::this_thread::get_id() == caller;
        });
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i], 1) << "index " << i;
        EXPECT_EQ(ranges.size(), c.ranges);
        for (const auto& [begin, end] : ranges) {
            EXPECT_EQ(begin % std::max<size_t>(c.step, 1), 0u);
            EXPECT_TRUE(end == c.count || end % std::max<size_t>(c.step, 1) == 0) << begin << "-" << end;
        }
        EXPECT_LE(threads.size(), std::max<size_t>(c.parts, 1));
        EXPECT_TRUE(callerRan);
    }
}

// A process held to one core (taskset, a container) gets pools one thread
// wide, however many cores the machine has.
TEST(UsableCores, FollowTheAffinityNotTheMachine)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(Thread::usableCores(), unsigned(CPU_COUNT(&all)));
    unsigned pinned = 0;
    // On a thread of its own, so that the test program keeps its cores.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            pinned = Thread::usableCores();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

TEST(RunBelowTheMainThread, LowersOnlyTheCallingThread)
{
    auto priorityOf = [](long tid) {
        errno = 0;
        int value = getpriority(PRIO_PROCESS, id_t(tid));
        EXPECT_EQ(errno, 0);
        return value;
    };
    long mainTid = syscall(SYS_gettid);
    int mainBefore = priorityOf(mainTid);
    int worker = 0;
    std::thread([&] {
        Thread::runBelowTheMainThread();
        worker = priorityOf(syscall(SYS_gettid));
        // Once more is no lower still.
        Thread::runBelowTheMainThread();
        EXPECT_EQ(priorityOf(syscall(SYS_gettid)), worker);
    }).join();
    EXPECT_GE(worker, std::max(mainBefore, 10));
    EXPECT_EQ(priorityOf(mainTid), mainBefore) << "the caller's thread only";
}

TEST(AliveToken, WatchesAnswerTheOwnerOnlyWhileItsTokenLives)
{
    struct Owner {
        int value = 7;
    };
    Owner owner;
    AliveToken<Owner>::Watch before;
    AliveToken<Owner>::Watch copied;
    {
        AliveToken<Owner> token(&owner);
        before = token.watch();
        copied = before;
        ASSERT_EQ(before.get(), &owner);
        EXPECT_EQ(copied.get()->value, 7);

        // Revoked early, as an owner's destructor does: late work finds no
        // owner although the token itself still stands.
        token.revoke();
        EXPECT_EQ(before.get(), nullptr);
        EXPECT_EQ(token.watch().get(), nullptr);
        token.revoke(); // twice is harmless
    }
    {
        AliveToken<Owner> token(&owner);
        before = token.watch();
    }
    // Gone with its token, without a revoke.
    EXPECT_EQ(before.get(), nullptr);
    EXPECT_EQ(copied.get(), nullptr);
    EXPECT_EQ(AliveToken<Owner>::Watch().get(), nullptr);
}
