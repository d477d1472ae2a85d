#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Base64.h"
#include "platform/core/Digest.h"
#include "platform/core/Log.h"
#include "platform/core/SharedLibrary.h"
#include "platform/core/Uuid.h"
#include "platform/graphics/ExifInfo.h"
#include "platform/net/NetConnection.h"
#include "platform/net/NetError.h"
#include "platform/net/PacEvaluator.h"

using namespace montrelle;

namespace {

// The programs' environment puts files that are not libraries first on the
// loader's path under the names of the libraries loaded on first use; a
// run without it would test nothing.
class UnloadableLibraries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* path = std::getenv("LD_LIBRARY_PATH");
        if (!path || std::string(path).find("unloadable-libraries") == std::string::npos)
            GTEST_SKIP() << "run through CTest, which puts the unloadable libraries on the loader's path";
    }
};

}

TEST_F(UnloadableLibraries, ATlsConnectionFailsWithTheLoadersReason)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    NetConnection connection(fds[0]);
    auto started = connection.startTls("example.com", TlsSettings {});
    ASSERT_TRUE(started.isError());
    const Error& error = started.error();
    // Reported as the TLS failure it is, so that a request says so.
    EXPECT_TRUE(NetError::isSslError(error)) << error.fullDescription();
    EXPECT_NE(error.message.find("cannot load libssl.so.3: "), std::string::npos) << error.message;
    EXPECT_NE(error.message.find("invalid ELF header"), std::string::npos) << error.message;
    ASSERT_TRUE(error.underlying);
    EXPECT_EQ(error.underlying->domain, SharedLibrary::ErrorDomain);
    EXPECT_EQ(error.underlying->code, SharedLibrary::CannotLoad);
    EXPECT_FALSE(connection.isTls());
    // The connection is still a plain one.
    const uint8_t ping[] = { 'p' };
    EXPECT_EQ(connection.write(ping, 1).status, NetConnection::Io::Done);
    ::close(fds[1]);
}

TEST_F(UnloadableLibraries, WhatCannotReportAnErrorStopsSayingWhichLibrary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "digest", [] { Digest::sha256(Digest::bytesOf("abc")); } },
        { "Base64", [] { Base64::encode(Digest::bytesOf("abc")); } },
        { "UUID", [] { Uuid::createString(); } },
    };
    for (const auto& [what, call] : cases)
        EXPECT_DEATH(call(), "cannot load libcrypto\\.so\\.3: .*; the program cannot go on without it") << what;
}

TEST_F(UnloadableLibraries, PhotosKeepTheirStoredOrientationAndTheLogSaysWhyOnce)
{
    std::vector<std::string> logged;
    setLogSink([&](LogLevel, std::string_view text) { logged.emplace_back(text); });
    // An EXIF block as a camera starts one: what is in it does not matter
    // when there is nothing to read it with.
    const std::vector<uint8_t> segment { 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0 };
    for (int photo = 0; photo < 3; ++photo) {
        ExifInfo info = ExifInfo::parse(segment);
        EXPECT_EQ(info.orientation, 1);
        EXPECT_TRUE(info.thumbnail.empty());
    }
    setLogSink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("cannot load libexif.so.12: "), std::string::npos) << logged[0];
}

TEST_F(UnloadableLibraries, AProxyScriptFailsWithTheLoadersReason)
{
    PacEvaluator evaluator("function FindProxyForURL(url, host) { return 'PROXY p:8080'; }");
    auto proxies = evaluator.proxiesForURL(Url::parse("http://example.com/").value());
    ASSERT_TRUE(proxies.isError());
    EXPECT_EQ(proxies.error().domain, PacEvaluator::ErrorDomain);
    EXPECT_EQ(proxies.error().code, PacEvaluator::SystemFailure);
    EXPECT_NE(proxies.error().message.find("cannot load libduktape.so.207: "), std::string::npos) << proxies.error().message;
}
