#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
        IncomingURL::setHandler([this](const std::string& url) { m_received.push_back(url); });
    }
    void TearDown() override
    {
        IncomingURL::setHandler(nullptr);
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
    QByteArray m_oldRuntime;
    std::vector<std::string> m_received;
};

TEST_F(URLHandOffTest, ASecondStartHandsItsAddressToTheRunningOne)
{
    EXPECT_FALSE(URLHandOff::handToRunningInstance("montrelle://callback?oauth_token=t&oauth_verifier=v"))
        << "nobody listens yet";
    URLHandOff running;
    ASSERT_TRUE(running.listen());
    EXPECT_EQ(URLHandOff::socketName(), m_folder.file("montrelle-url.socket"));

    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=t&oauth_verifier=v"));
    EXPECT_TRUE(handFromSecondStart("https://example.com/elsewhere"));
    EXPECT_EQ(m_received, (std::vector<std::string> { "montrelle://callback?oauth_token=t&oauth_verifier=v" }))
        << "only our own scheme is delivered";
}

TEST_F(URLHandOffTest, ASocketLeftByACrashedRunIsTakenOver)
{
    {
        URLHandOff crashed;
        ASSERT_TRUE(crashed.listen());
    }
    // A file where the socket was, with nobody behind it.
    ASSERT_TRUE(std::ofstream(URLHandOff::socketName()).good());
    URLHandOff running;
    ASSERT_TRUE(running.listen());
    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=a&oauth_verifier=b"));
    EXPECT_EQ(m_received.size(), 1u);
}

TEST_F(URLHandOffTest, OnlyOneRunningProgramTakesTheAddresses)
{
    URLHandOff first;
    ASSERT_TRUE(first.listen());
    URLHandOff second;
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=a&oauth_verifier=b"));
    EXPECT_EQ(m_received.size(), 1u);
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
    ForeignListener stranger(URLHandOff::socketName());
    ASSERT_TRUE(stranger.listening());

    // A second start finds the stranger's socket: it hands nothing to it.
    EXPECT_FALSE(handFromSecondStart("montrelle://callback?oauth_token=secret&oauth_verifier=v"));
    // The program takes the name back and listens for the user's links.
    URLHandOff running;
    ASSERT_TRUE(running.listen());
    EXPECT_TRUE(handFromSecondStart("montrelle://callback?oauth_token=t&oauth_verifier=v"));
    EXPECT_EQ(m_received, (std::vector<std::string> { "montrelle://callback?oauth_token=t&oauth_verifier=v" }));
    EXPECT_EQ(stranger.bytesReceived(), 0);
}

TEST(URLHandOffFolder, WithoutARuntimeFolderTheSocketLivesInAFolderOfTheUsersOwn)
{
    test::TemporaryFolder temporary;
    QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temporary.path()));
    std::string folder = temporary.file("montrelle-" + std::to_string(::geteuid()));
    auto modeOf = [](const std::string& path) {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    struct Case {
        const char* runtime; // unset when null
        const char* why;
    };
    // A runtime folder open to others is no runtime folder.
    std::string openRuntime = temporary.file("open-runtime");
    std::filesystem::create_directory(openRuntime);
    ::chmod(openRuntime.c_str(), 0755);
    // A private runtime folder so deep that no socket's address holds its
    // path: listening there fails, and the user's links would be lost.
    std::string deepRuntime = temporary.file(std::string(120, 'd'));
    std::filesystem::create_directory(deepRuntime);
    ::chmod(deepRuntime.c_str(), 0700);
    const Case cases[] = { { nullptr, "no runtime folder" }, { "relative", "a relative one" }, { openRuntime.c_str(), "one open to others" },
        { deepRuntime.c_str(), "one too deep for a socket" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", c.runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(URLHandOff::socketName(), folder + "/url.socket");
        EXPECT_EQ(modeOf(folder), 0700u);
        // Left open by someone: closed again.
        ::chmod(folder.c_str(), 0777);
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

}
}
