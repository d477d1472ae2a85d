#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestCertificates.h"
#include "support/TestServer.h"
#include "support/TemporaryFolder.h"
#include "StreamHarness.h"
#include "platform/core/SystemError.h"
#include "platform/net/HttpConnectionPool.h"
#include "platform/net/NetError.h"

using namespace montrelle;
using namespace montrelle::test;

namespace {

// An origin server over plain HTTP, one over TLS, and the proxy under test
// in front of them.
class ThroughProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so no connection parked by an earlier test can be reused here.
        HttpConnectionPool::shared().clear();
        m_loop = RunLoop::create();
        m_dir = makeTemporaryFolder("montrelle-net");
        const auto& certs = Certificates::shared();
        ASSERT_TRUE(certs.ok);
        // Side by side: each interpreter takes seconds to start on a busy
        // machine.
        ASSERT_TRUE(m_plain.launchScript("scripted_http_server.py"));
        ASSERT_TRUE(m_tls.launchScript("scripted_http_server.py", { "--cert", certs.path("server.pem"), "--key", certs.path("server.key") }));
        // `value_or(0)` turns a server that never reported its port into 0, which the asserts
        // below catch with a readable message.
        m_plainPort = m_plain.readyPort().value_or(0);
        m_tlsPort = m_tls.readyPort().value_or(0);
        ASSERT_NE(m_plainPort, 0) << "the plain origin did not start";
        ASSERT_NE(m_tlsPort, 0) << "the TLS origin did not start";
    }
    void TearDown() override
    {
        // Pooled connections are dropped before the servers behind them are stopped.
        HttpConnectionPool::shared().clear();
        m_proxy.stop();
        m_plain.stop();
        m_tls.stop();
        std::filesystem::remove_all(m_dir);
    }
    // The proxy gets a fresh free port and a config written into the temporary folder that binds
    // to loopback and admits only loopback clients.
    void startTinyproxy()
    {
        ASSERT_TRUE(TestServer::hasProgram("/usr/bin/tinyproxy")) << "tinyproxy is missing: run scripts/install-deps";
        m_proxyPort = TestServer::freePort();
        std::string config = m_dir + "/tinyproxy.conf";
        std::ofstream(config) << "Port " << m_proxyPort << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\n";
        ASSERT_TRUE(m_proxy.start({ "/usr/bin/tinyproxy", "-d", "-c", config }));
        // Waiting for the port keeps the first fetch from racing the proxy's start.
        ASSERT_TRUE(TestServer::waitForPort(m_proxyPort));
    }
    void startMicrosocks()
    {
        ASSERT_TRUE(TestServer::hasProgram("/usr/bin/microsocks")) << "microsocks is missing: run scripts/install-deps";
        m_proxyPort = TestServer::freePort();
        ASSERT_TRUE(m_proxy.start({ "/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(m_proxyPort) }));
        ASSERT_TRUE(TestServer::waitForPort(m_proxyPort));
    }
    Exchange fetch(const std::string& url, ProxySettings::Type type)
    {
        auto stream = makeStream("GET", url);
        stream->setProxy({ type, "127.0.0.1", m_proxyPort });
        TlsSettings tls;
        tls.extraTrustFile = Certificates::shared().path("ca.pem");
        stream->setTlsSettings(tls);
        return runExchange(*m_loop, stream);
    }
    std::string plainUrl(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_plainPort) + path; }
    // The TLS URL uses the name "localhost" while the plain one uses an address, which lets the
    // SOCKS tests tell whether a name or an address reached the proxy.
    std::string tlsUrl(const std::string& path) const { return "https://localhost:" + std::to_string(m_tlsPort) + path; }

    std::shared_ptr<RunLoop> m_loop;
    std::string m_dir;
    TestServer m_plain, m_tls, m_proxy;
    // Zero until set; a test that calls `fetch` without a proxy port aims at port 0.
    int m_plainPort = 0, m_tlsPort = 0, m_proxyPort = 0;
};

}

// A plain request is forwarded by the proxy and so carries its Via header. A TLS request goes
// through a CONNECT tunnel, where the proxy only relays bytes and adds nothing.
TEST_F(ThroughProxy, HttpProxyCarriesPlainRequestsInAbsoluteFormAndTlsThroughConnect)
{
    startTinyproxy();
    Exchange plain = fetch(plainUrl("/cl?size=50000"), ProxySettings::Type::Http);
    ASSERT_FALSE(plain.error) << plain.error->fullDescription();
    EXPECT_EQ(plain.body.size(), 50000u);
    ASSERT_TRUE(plain.response);
    // Only a request the proxy itself forwarded carries its mark.
    EXPECT_NE(plain.response->headers.get("Via").value_or("").find("tinyproxy"), std::string::npos);
    ASSERT_TRUE(m_plain.waitForLine("REQ 1 GET /cl?size=50000"));

    Exchange tunnelled = fetch(tlsUrl("/chunked"), ProxySettings::Type::Https);
    ASSERT_FALSE(tunnelled.error) << tunnelled.error->fullDescription();
    EXPECT_EQ(tunnelled.body, "hello, world!");
    EXPECT_FALSE(tunnelled.response->headers.contains("Via"));
    ASSERT_TRUE(m_tls.waitForLine("REQ 1 GET /chunked"));
}

TEST_F(ThroughProxy, ProxyRefusingATunnelIsTheAnswerTheCallerGets)
{
    startTinyproxy();
    // A free port where nothing listens, so the proxy cannot reach the target and answers CONNECT
    // itself with an error status.
    std::string nowhere = "https://127.0.0.1:" + std::to_string(TestServer::freePort()) + "/";
    Exchange refused = fetch(nowhere, ProxySettings::Type::Http);
    // The refusal is delivered as an ordinary response with a status of 400 or above, not as a
    // stream error.
    ASSERT_FALSE(refused.error) << refused.error->fullDescription();
    ASSERT_TRUE(refused.response);
    EXPECT_GE(refused.response->statusCode, 400);
    EXPECT_TRUE(refused.ended);
    // A connection that carried a refused tunnel is not parked for reuse.
    EXPECT_EQ(HttpConnectionPool::shared().idleCount(), 0u);
}

TEST_F(ThroughProxy, Socks5ProxyCarriesPlainAndTlsExchanges)
{
    startMicrosocks();
    Exchange plain = fetch(plainUrl("/cl?size=50000"), ProxySettings::Type::Socks5);
    ASSERT_FALSE(plain.error) << plain.error->fullDescription();
    EXPECT_EQ(plain.body.size(), 50000u);
    // The proxy resolves the name: "localhost" goes to it as a name.
    Exchange tunnelled = fetch(tlsUrl("/chunked"), ProxySettings::Type::Socks5);
    ASSERT_FALSE(tunnelled.error) << tunnelled.error->fullDescription();
    EXPECT_EQ(tunnelled.body, "hello, world!");
    ASSERT_TRUE(m_plain.waitForLine("REQ 1 GET /cl?size=50000"));
    ASSERT_TRUE(m_tls.waitForLine("REQ 1 GET /chunked"));
}

TEST_F(ThroughProxy, Socks5FailureToReachTheTargetIsAProxyError)
{
    startMicrosocks();
    // Unlike the HTTP proxy case, a SOCKS5 proxy that cannot reach the target gives the caller a
    // `ProxyFailure` error in the stream domain, not a response.
    Exchange e = fetch("http://127.0.0.1:" + std::to_string(TestServer::freePort()) + "/", ProxySettings::Type::Socks5);
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->domain, NetError::StreamDomain);
    EXPECT_EQ(e.error->code, NetError::ProxyFailure);
}

TEST_F(ThroughProxy, AProxyThatIsNotListeningFailsWithTheConnectError)
{
    // A port is chosen but no proxy is started on it, so the connect to the proxy itself fails.
    m_proxyPort = TestServer::freePort();
    Exchange e = fetch(plainUrl("/cl"), ProxySettings::Type::Http);
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->domain, PosixErrorDomain);
    // The connect failure reaches the caller as the plain POSIX error, not as a proxy error.
    EXPECT_EQ(e.error->code, ECONNREFUSED);
}

TEST_F(ThroughProxy, Socks4aPassesNamesAndRefusalsBecomeProxyErrors)
{
    // The scripted proxy reports its port once ready and logs "CONNECT <host> <port>" for each
    // request it receives.
    auto ready = m_proxy.startScript("socks4a_proxy.py");
    ASSERT_TRUE(ready);
    m_proxyPort = *ready;
    Exchange tunnelled = fetch(tlsUrl("/cl?size=9"), ProxySettings::Type::Socks4a);
    ASSERT_FALSE(tunnelled.error) << tunnelled.error->fullDescription();
    EXPECT_EQ(tunnelled.body.size(), 9u);
    // The TLS target reaches the proxy as the name localhost.
    EXPECT_TRUE(m_proxy.waitForLine("CONNECT localhost " + std::to_string(m_tlsPort)));
    Exchange plain = fetch(plainUrl("/chunked"), ProxySettings::Type::Socks4a);
    ASSERT_FALSE(plain.error) << plain.error->fullDescription();
    EXPECT_EQ(plain.body, "hello, world!");
    // The plain target was given as an address and reaches the proxy as that address.
    EXPECT_TRUE(m_proxy.waitForLine("CONNECT 127.0.0.1 " + std::to_string(m_plainPort)));

    Exchange refused = fetch("http://127.0.0.1:" + std::to_string(TestServer::freePort()) + "/", ProxySettings::Type::Socks4a);
    ASSERT_TRUE(refused.error);
    // A SOCKS4a refusal to reach an unused port becomes a `ProxyFailure` error.
    EXPECT_EQ(refused.error->code, NetError::ProxyFailure);
}
