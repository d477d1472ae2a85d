#include <atomic>
#include <fstream>
#include <thread>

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

}
}
