#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/auth/CredentialStore.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

ProtectionSpace server(const std::string& host = "example.com", int port = 443, const std::string& realm = "Photos")
{
    return { host, port, "https", realm, AuthenticationMethodDefault, false };
}

Credential permanent(const std::string& user, const std::string& password)
{
    return { user, password, CredentialPersistence::Permanent };
}

mode_t modeOf(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

class CredentialFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.path().empty());
        dir = m_folder.fsPath();
        file = dir / "data" / "montrelle" / "credentials.plist";
    }

    std::vector<std::string> filesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TemporaryFolder m_folder { "montrelle-credentials" };
    fs::path dir;
    fs::path file;
};

}

TEST_F(CredentialFile, PermanentCredentialsAreWrittenPrivatelyAndReloaded)
{
    // Even with a umask that lets everyone read, the file never is.
    mode_t old = umask(0);
    {
        CredentialStore store(file);
        ASSERT_FALSE(store.setDefaultCredential(permanent("ann", "s3cret <&>\""), server()).isError());
        ASSERT_FALSE(store.setDefaultCredential({ "bob", "session only", CredentialPersistence::ForSession }, server("other.com")).isError());
        ProtectionSpace proxy { "proxy.local", 3128, "http", "", AuthenticationMethodDefault, true };
        ASSERT_FALSE(store.setDefaultCredential(permanent("px", "pw"), proxy).isError());
    }
    umask(old);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // Only the file itself is left behind, no temporary.
    EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::string> { "credentials.plist" });

    CredentialStore reloaded(file);
    auto ann = reloaded.defaultCredential(server());
    ASSERT_TRUE(ann);
    EXPECT_EQ(*ann, permanent("ann", "s3cret <&>\""));
    EXPECT_FALSE(reloaded.defaultCredential(server("other.com")));
    auto proxy = reloaded.defaultCredential({ "proxy.local", 3128, "http", "", AuthenticationMethodDefault, true });
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->user, "px");
}

TEST_F(CredentialFile, AFileOthersCouldReadIsReplacedByAPrivateOne)
{
    {
        CredentialStore store(file);
        ASSERT_FALSE(store.setDefaultCredential(permanent("ann", "pw"), server()).isError());
    }
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    CredentialStore store(file);
    ASSERT_FALSE(store.setDefaultCredential(permanent("bob", "pw"), server("other.com")).isError());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(CredentialStore(file).defaultCredential(server()));
}

TEST_F(CredentialFile, EveryPartOfTheSpaceMustMatch)
{
    CredentialStore store(file);
    ASSERT_FALSE(store.setDefaultCredential(permanent("ann", "pw"), server()).isError());
    const ProtectionSpace base = server();
    std::vector<ProtectionSpace> others(6, base);
    others[0].host = "www.example.com";
    others[1].port = 0;
    others[2].protocol = "http";
    others[3].realm = "";
    others[4].authenticationMethod = "ntlm";
    others[5].isProxy = true;
    for (const ProtectionSpace& other : others)
        EXPECT_FALSE(store.defaultCredential(other)) << other.host << ':' << other.port << ' ' << other.protocol << " '" << other.realm << "' "
                                                     << other.authenticationMethod << ' ' << other.isProxy;
    EXPECT_TRUE(store.defaultCredential(base));
}

TEST_F(CredentialFile, ReplacingAndRemoving)
{
    CredentialStore store(file);
    ASSERT_FALSE(store.setDefaultCredential(permanent("ann", "old"), server()).isError());
    ASSERT_FALSE(store.setDefaultCredential(permanent("ann", "new"), server()).isError());
    EXPECT_EQ(CredentialStore(file).defaultCredential(server())->password, "new");

    // Removing another user's credential leaves the space's own.
    ASSERT_FALSE(store.removeCredential(permanent("bob", "new"), server()).isError());
    EXPECT_TRUE(CredentialStore(file).defaultCredential(server()));
    ASSERT_FALSE(store.removeCredential(permanent("ann", "new"), server()).isError());
    EXPECT_FALSE(store.defaultCredential(server()));
    EXPECT_FALSE(CredentialStore(file).defaultCredential(server()));

    // A session credential over a permanent one takes it off the disk too.
    ASSERT_FALSE(store.setDefaultCredential(permanent("ann", "pw"), server()).isError());
    ASSERT_FALSE(store.setDefaultCredential({ "ann", "pw", CredentialPersistence::ForSession }, server()).isError());
    EXPECT_TRUE(store.defaultCredential(server()));
    EXPECT_FALSE(CredentialStore(file).defaultCredential(server()));
    ASSERT_FALSE(store.setDefaultCredential({ "ann", "pw", CredentialPersistence::None }, server()).isError());
    EXPECT_FALSE(store.defaultCredential(server()));
}

TEST_F(CredentialFile, AnUnreadableFileIsKeptAside)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "not a property list";
    CredentialStore store(file);
    EXPECT_FALSE(store.defaultCredential(server()));
    ASSERT_FALSE(store.setDefaultCredential(permanent("ann", "pw"), server()).isError());
    std::ifstream aside(file.string() + ".unreadable");
    std::string kept;
    std::getline(aside, kept);
    EXPECT_EQ(kept, "not a property list");
    EXPECT_TRUE(CredentialStore(file).defaultCredential(server()));
}

TEST_F(CredentialFile, AFailedWriteIsReported)
{
    fs::create_directories(dir / "blocked");
    std::ofstream(dir / "blocked" / "montrelle") << "a file where the folder should be";
    CredentialStore store(dir / "blocked" / "montrelle" / "credentials.plist");
    EXPECT_TRUE(store.setDefaultCredential(permanent("ann", "pw"), server()).isError());
    // Session credentials never touch the disk, so they still work.
    EXPECT_FALSE(store.setDefaultCredential({ "ann", "pw", CredentialPersistence::ForSession }, server("other.com")).isError());
    EXPECT_TRUE(store.defaultCredential(server("other.com")));
}

TEST_F(CredentialFile, ManyThreadsShareOneStore)
{
    CredentialStore store(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 20; ++i) {
                auto space = server("host" + std::to_string(t) + ".example");
                EXPECT_FALSE(store.setDefaultCredential(permanent("user", std::to_string(i)), space).isError());
                EXPECT_TRUE(store.defaultCredential(space));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    CredentialStore reloaded(file);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reloaded.defaultCredential(server("host" + std::to_string(t) + ".example"))->password, "19");
}

TEST(CredentialStorePath, LivesInTheXDGDataFolder)
{
    const char* saved = getenv("XDG_DATA_HOME");
    std::string restore = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(CredentialStore::defaultFilePath(), "/data/home/montrelle/credentials.plist");
    // A relative value is invalid and ignored, as the XDG rules say.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(CredentialStore::defaultFilePath(), std::string(getenv("HOME")) + "/.local/share/montrelle/credentials.plist");
    if (saved)
        setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
