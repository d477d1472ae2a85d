#include <gtest/gtest.h>

#include "TestCertificates.h"
#include "support/TestServer.h"
#include "StreamHarness.h"
#include "platform/net/HttpConnectionPool.h"
#include "platform/net/NetError.h"

using namespace montrelle;
using namespace montrelle::test;

namespace {

class TlsServer : public ::testing::Test {
protected:
    void start(bool requireClientCertificate)
    {
        HttpConnectionPool::shared().clear();
        const auto& certs = Certificates::shared();
        ASSERT_TRUE(certs.ok) << "openssl could not make the test certificates";
        std::vector<std::string> arguments { "--cert", certs.path("server.pem"), "--key", certs.path("server.key") };
        if (requireClientCertificate) {
            arguments.push_back("--client-ca");
            arguments.push_back(certs.path("ca.pem"));
        }
        auto ready = m_server.startScript("scripted_http_server.py", arguments);
        ASSERT_TRUE(ready);
        m_port = *ready;
        m_loop = RunLoop::create();
    }
    void TearDown() override
    {
        HttpConnectionPool::shared().clear();
        m_server.stop();
    }
    Exchange fetch(const std::string& host, const TlsSettings& settings)
    {
        auto stream = makeStream("GET", "https://" + host + ":" + std::to_string(m_port) + "/cl?size=70000");
        stream->setTlsSettings(settings);
        return runExchange(*m_loop, stream);
    }
    static TlsSettings trusting()
    {
        TlsSettings settings;
        settings.extraTrustFile = Certificates::shared().path("ca.pem");
        return settings;
    }

    TestServer m_server;
    int m_port = 0;
    std::shared_ptr<RunLoop> m_loop;
};

void expectSslError(const Exchange& e, int code)
{
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->domain, NetError::SslDomain) << e.error->fullDescription();
    EXPECT_TRUE(NetError::isSslError(*e.error));
    if (code) {
        EXPECT_EQ(e.error->code, code) << e.error->fullDescription();
    }
    ASSERT_TRUE(e.error->underlying);
    EXPECT_EQ(e.error->underlying->domain, NetError::OpenSslDomain);
}

}

TEST_F(TlsServer, CertificateChecksDecideWhetherTheExchangeGoesThrough)
{
    start(false);
    // Signed by a CA the system does not know.
    expectSslError(fetch("localhost", TlsSettings {}), NetError::SslUnknownRootCert);
    Exchange trusted = fetch("localhost", trusting());
    ASSERT_FALSE(trusted.error) << trusted.error->fullDescription();
    EXPECT_EQ(trusted.body.size(), 70000u);
    // The certificate names localhost only.
    expectSslError(fetch("127.0.0.1", trusting()), NetError::SslHostNameMismatch);
    TlsSettings renamed = trusting();
    renamed.peerName = "other.example";
    expectSslError(fetch("localhost", renamed), NetError::SslHostNameMismatch);
    TlsSettings unchecked;
    unchecked.validatesCertificateChain = false;
    Exchange anyway = fetch("127.0.0.1", unchecked);
    ASSERT_FALSE(anyway.error) << anyway.error->fullDescription();
    EXPECT_EQ(anyway.body.size(), 70000u);
}

TEST_F(TlsServer, ServerAskingForAClientCertificateGetsTheIdentity)
{
    start(true);
    const auto& certs = Certificates::shared();
    auto identity = TlsIdentity::fromPemFiles(certs.path("client.pem"), certs.path("client.key"));
    ASSERT_FALSE(identity.isError()) << identity.error().message;
    TlsSettings withIdentity = trusting();
    withIdentity.clientIdentity = identity.value();
    Exchange accepted = fetch("localhost", withIdentity);
    ASSERT_FALSE(accepted.error) << accepted.error->fullDescription();
    EXPECT_EQ(accepted.body.size(), 70000u);

    expectSslError(fetch("localhost", trusting()), 0);
}

TEST_F(TlsServer, UnusableIdentityAndTrustFileAreReportedNotIgnored)
{
    start(false);
    const auto& certs = Certificates::shared();
    TlsSettings mismatched = trusting();
    auto server = TlsIdentity::fromPemFiles(certs.path("client.pem"), certs.path("server.key"));
    ASSERT_FALSE(server.isError());
    mismatched.clientIdentity = server.value();
    expectSslError(fetch("localhost", mismatched), NetError::SslBadCertificate);
    TlsSettings missingTrust;
    missingTrust.extraTrustFile = certs.path("absent.pem");
    expectSslError(fetch("localhost", missingTrust), NetError::SslUnknownRootCert);
    EXPECT_TRUE(TlsIdentity::fromPemFiles(certs.path("absent.pem"), certs.path("client.key")).isError());
}
