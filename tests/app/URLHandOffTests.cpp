#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include "app/URLHandOff.h"
#include "platform/gui/IncomingURL.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Paths.h"
#include "support/ChildProcess.h"
#include "support/PlantedPaths.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

// A second start hands its address over the socket to the first; here both
// ends live in one process, the second start on a thread of its own since
// it waits for the answer that the first gives from its event loop.
class URLHandOffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_folder.path()));
        // The temporary and cache folders of the test's own: a Montrelle the
        // user has open may listen in the real ones.
        Paths::setTestRoot(m_ownRoot.path());
        std::filesystem::create_directories(m_ownRoot.file("tmp"));
        IncomingURL::setHandler([this](const std::string& url) { m_received.push_back(url); });
    }
    void TearDown() override
    {
        IncomingURL::setHandler(nullptr);
        Paths::setTestRoot({});
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    bool handFromSecondStart(const std::string& url)
    {
        std::atomic<int> result { -1 };
        std::thread second([&] { result = URLHandOff::handToRunningInstance(url) ? 1 : 0; });
        while (result.load() < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        second.join();
        // The answer goes out before the address is delivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return result.load() == 1;
    }

    test::TemporaryFolder m_folder;
    test::TemporaryFolder m_ownRoot { "montrelle-handoff" };
    QByteArray m_oldRuntime;
    std::vector<std::string> m_received;
};

TEST_F(URLHandOffTest, ASecondStartHandsItsAddressToTheRunningOne)
{
    EXPECT_FALSE(URLHandOff::handToRunningInstance("montrelle://callback?oauth_token=t&oauth_verifier=v"))
        << "nobody listens yet";
    URLHandOff running;
    ASSERT_FALSE(running.listen().isError());
    EXPECT_EQ(running.socketPath(), m_folder.file("montrelle-url.socket"));

    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=t&oauth_verifier=v"));
    EXPECT_TRUE(handFromSecondStart("https://example.com/elsewhere"));
    EXPECT_EQ(m_received, (std::vector<std::string> { "montrelle://callback?oauth_token=t&oauth_verifier=v" }))
        << "only our own scheme is delivered";
}

TEST_F(URLHandOffTest, ASocketLeftByACrashedRunIsTakenOver)
{
    std::string path;
    {
        URLHandOff crashed;
        ASSERT_FALSE(crashed.listen().isError());
        path = crashed.socketPath();
    }
    // A file where the socket was, with nobody behind it.
    ASSERT_TRUE(std::ofstream(path).good());
    URLHandOff running;
    ASSERT_FALSE(running.listen().isError());
    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=a&oauth_verifier=b"));
    EXPECT_EQ(m_received.size(), 1u);
}

TEST_F(URLHandOffTest, OnlyOneRunningProgramTakesTheAddresses)
{
    URLHandOff first;
    ASSERT_FALSE(first.listen().isError());
    URLHandOff second;
    auto refused = second.listen();
    ASSERT_TRUE(refused.isError());
    EXPECT_NE(refused.error().message.find("Another Montrelle"), std::string::npos) << refused.error().message;
    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=a&oauth_verifier=b"));
    EXPECT_EQ(m_received.size(), 1u);
}

// The program itself, started with nothing but an address: it hands the
// address over and ends at once, every time. Its layouts' pictures used to
// be drawn on a thread of their own from the start, and a start that ended
// while they were drawn took Qt down under the painter: a crash about one
// start in eight on a busy machine, which the browser's sign-in saw as the
// address not arriving.
TEST_F(URLHandOffTest, TheProgramStartedWithAnAddressHandsItOverAndEndsCleanly)
{
    std::string program = MONTRELLE_BINARY_DIR "/src/app/montrelle";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built";
    URLHandOff running;
    ASSERT_FALSE(running.listen().isError());
    std::map<std::string, std::string> environment {
        { "XDG_RUNTIME_DIR", m_folder.path() },
        { "HOME", m_folder.path() },
        { "XDG_CONFIG_HOME", m_folder.file("config") },
        { "XDG_DATA_HOME", m_folder.file("data") },
        { "XDG_CACHE_HOME", m_folder.file("cache") },
        { "TMPDIR", m_ownRoot.file("tmp") },
    };
    constexpr int kStarts = 16;
    for (int i = 0; i < kStarts; ++i) {
        std::string address = "montrelle://callback?oauth_token=t" + std::to_string(i) + "&oauth_verifier=v";
        test::ChildProcess second({ program, address }, environment);
        ASSERT_TRUE(second.started());
        std::optional<int> status;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The answer comes from this process's event loop.
        while (!status && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            status = second.waitForExit(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(status.has_value()) << "start " << i << " did not end within 30 s";
        EXPECT_EQ(*status, 0) << "start " << i;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(m_received.size(), static_cast<size_t>(kStarts));
}

// A socket another user made first where ours goes: it listens as that user
// (its credentials are taken when it starts listening) and counts what it is
// sent.
class ForeignListener {
public:
    explicit ForeignListener(const std::string& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bool bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::chmod(path.c_str(), 0777);
        // This thread alone turns into nobody for the listen: the raw call,
        // unlike the library's, leaves the other threads as they are.
        bool listening = bound && ::syscall(SYS_setresuid, -1, 65534, -1) == 0;
        listening = listening && ::listen(m_fd, 8) == 0;
        ::syscall(SYS_setresuid, -1, 0, -1);
        if (!listening)
            return;
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd ready { m_fd, POLLIN, 0 };
                if (::poll(&ready, 1, 20) <= 0)
                    continue;
                int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                ++m_connections;
                char buffer[256];
                pollfd data { client, POLLIN, 0 };
                while (::poll(&data, 1, 200) > 0) {
                    ssize_t got = ::read(client, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    m_bytes += int(got);
                }
                ::close(client);
            }
        });
    }
    ~ForeignListener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    bool listening() const { return m_thread.joinable(); }
    int bytesReceived() const { return m_bytes; }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    std::atomic<int> m_bytes { 0 };
    std::thread m_thread;
};

TEST_F(URLHandOffTest, ASocketAnotherUserMadeFirstIsNeverSentToAndOursListensAllTheSame)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a socket as another user needs root";
    ForeignListener stranger(m_folder.file("montrelle-url.socket"));
    ASSERT_TRUE(stranger.listening());

    // A second start finds the stranger's socket: it hands nothing to it.
    EXPECT_FALSE(handFromSecondStart("montrelle://callback?oauth_token=secret&oauth_verifier=v"));
    // The program takes the name back and listens for the user's links.
    URLHandOff running;
    ASSERT_FALSE(running.listen().isError());
    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=t&oauth_verifier=v"));
    EXPECT_EQ(m_received, (std::vector<std::string> { "montrelle://callback?oauth_token=t&oauth_verifier=v" }));
    EXPECT_EQ(stranger.bytesReceived(), 0);
}

// Without a usable runtime folder the socket goes to a folder in the
// temporary folder, where any user may have made the name first.
class URLHandOffFolderTest : public URLHandOffTest {
protected:
    void SetUp() override
    {
        URLHandOffTest::SetUp();
        Paths::setTestRoot(m_root.path());
        std::filesystem::create_directories(m_root.file("tmp"));
        qunsetenv("XDG_RUNTIME_DIR");
        shared = URLHandOff::sharedFolderPath();
    }
    void TearDown() override
    {
        Paths::setTestRoot({});
        URLHandOffTest::TearDown();
    }

    test::TemporaryFolder m_root { "montrelle-handoff" };
    // In the temporary folder under the test's root.
    std::filesystem::path shared;
    std::filesystem::path victim = m_root.file("public_html");
};

TEST_F(URLHandOffFolderTest, WithoutAPrivateRuntimeFolderTheSocketLivesInAFolderOfTheUsersAlone)
{
    auto modeOf = [](const std::string& path) {
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    std::string openRuntime = m_root.file("open-runtime");
    std::filesystem::create_directory(openRuntime);
    ::chmod(openRuntime.c_str(), 0755);
    // A private runtime folder so deep that no socket's address holds its
    // path: listening there fails, and the user's links would be lost.
    std::string deepRuntime = m_root.file(std::string(120, 'd'));
    std::filesystem::create_directory(deepRuntime);
    ::chmod(deepRuntime.c_str(), 0700);
    // A link to a private folder is not the folder the desktop made.
    std::string linkedRuntime = m_root.file("linked-runtime");
    std::filesystem::create_directory_symlink(m_folder.path(), linkedRuntime);
    const std::pair<const char*, const char*> cases[] = { { nullptr, "no runtime folder" }, { "relative", "a relative one" },
        { openRuntime.c_str(), "one open to others" }, { deepRuntime.c_str(), "one too deep for a socket" },
        { linkedRuntime.c_str(), "a link to one" } };
    for (const auto& [runtime, why] : cases) {
        SCOPED_TRACE(why);
        if (runtime)
            qputenv("XDG_RUNTIME_DIR", runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        URLHandOff running;
        ASSERT_FALSE(running.listen().isError());
        EXPECT_EQ(running.socketPath(), (shared / "url.socket").string());
        EXPECT_EQ(modeOf(shared), 0700u);
        EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=t&oauth_verifier=v"));
    }
    EXPECT_EQ(m_received.size(), std::size(cases));
}

// Another user's folder, or a link, at the name: nothing there is followed,
// entered or changed in mode, and the socket goes to a folder of a fresh
// name that a second start still finds.
TEST_F(URLHandOffFolderTest, ANameTakenInTheTemporaryFolderIsLeftAloneAndAFreshFolderTakesTheSocket)
{
    std::vector<test::PlantedThing> things = test::plantedThings();
    things.push_back({ "an open folder of the user's",
        [](const std::filesystem::path& spot, const std::filesystem::path&) {
            test::makeVictimFolder(spot, 0755);
            return true;
        },
        FileSystem::kOpenToOthers });
    test::forEachPlanted(things, shared, victim, [&](const test::PlantedThing&) {
        std::string fresh;
        {
            URLHandOff running;
            ASSERT_FALSE(running.listen().isError());
            fresh = std::filesystem::path(running.socketPath()).parent_path().string();
            EXPECT_EQ(fresh.rfind(shared.string() + "-", 0), 0u) << running.socketPath();
            EXPECT_EQ(test::PathSnapshot::of(fresh).mode, 0700u);
            EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=t&oauth_verifier=v"));
            ASSERT_EQ(m_received.size(), 1u);
            m_received.clear();
        }
        // Gone with the program that made it; the next start finds no one.
        EXPECT_FALSE(test::PathSnapshot::of(fresh).exists);
        EXPECT_FALSE(std::filesystem::exists(URLHandOff::pointerFilePath()));
        EXPECT_FALSE(URLHandOff::handToRunningInstance("montrelle://callback?oauth_token=t&oauth_verifier=v"));
    });
}

// A run that was killed leaves its fresh folder and the pointer to it: the
// next run listens there again instead of leaving one more folder behind.
TEST_F(URLHandOffFolderTest, AFreshFolderAKilledRunLeftIsUsedAgain)
{
    std::filesystem::create_directory_symlink(m_folder.path(), shared);
    std::string left = shared.string() + "-Kil1ed";
    std::filesystem::create_directory(left);
    ::chmod(left.c_str(), 0700);
    std::ofstream(left + "/url.socket") << "a socket nobody listens on";
    std::filesystem::create_directories(std::filesystem::path(URLHandOff::pointerFilePath()).parent_path());
    std::ofstream(URLHandOff::pointerFilePath()) << left << "/url.socket";

    {
        URLHandOff running;
        ASSERT_FALSE(running.listen().isError());
        EXPECT_EQ(running.socketPath(), left + "/url.socket");
        EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=t&oauth_verifier=v"));
    }
    EXPECT_EQ(m_received.size(), 1u);
    std::vector<std::string> inTemporary;
    for (const auto& entry : std::filesystem::directory_iterator(m_root.file("tmp")))
        inTemporary.push_back(entry.path().string());
    EXPECT_EQ(inTemporary, std::vector<std::string> { shared.string() });
}

// With the name taken and nowhere to tell a second start where the fresh
// folder is, listening says why, for the sign-in to show, and leaves
// nothing behind.
TEST_F(URLHandOffFolderTest, WithNowhereToLeaveTheFreshFoldersPathListeningSaysWhy)
{
    std::filesystem::create_directory_symlink(m_folder.path(), shared);
    // A file where the cache folder goes.
    std::filesystem::create_directories(std::filesystem::path(URLHandOff::pointerFilePath()).parent_path().parent_path());
    std::ofstream(std::filesystem::path(URLHandOff::pointerFilePath()).parent_path()) << "in the way";
    URLHandOff running;
    auto listening = running.listen();
    ASSERT_TRUE(listening.isError());
    EXPECT_NE(listening.error().message.find("cache"), std::string::npos) << listening.error().message;
    EXPECT_TRUE(running.socketPath().empty());
    std::vector<std::string> inTemporary;
    for (const auto& entry : std::filesystem::directory_iterator(m_root.file("tmp")))
        inTemporary.push_back(entry.path().string());
    EXPECT_EQ(inTemporary, std::vector<std::string> { shared.string() }) << "a fresh folder was left behind";
}

}
}
