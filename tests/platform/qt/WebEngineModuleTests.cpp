#include <dlfcn.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Paths.h"
#include "platform/qt/WebEngineModule.h"
#include "support/Files.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

namespace fs = std::filesystem;

class WebEngineModuleTest : public ::testing::Test {
protected:
    void SetUp() override { Paths::setTestRoot(m_folder.path()); }
    void TearDown() override { Paths::setTestRoot({}); }

    template <typename Function>
    static Function stubFunction(void* library, const char* name)
    {
        return reinterpret_cast<Function>(dlsym(library, name));
    }

    test::TemporaryFolder m_folder;
};

// The whole life of the loaded library in one case: the library, once
// loaded, stays for the process.
TEST_F(WebEngineModuleTest, LoadsTheLibraryAtTheFirstPageAndMakesOneEngine)
{
    WebEngineModule module(MONTRELLE_STUB_WEB_ENGINE);
    EXPECT_EQ(dlopen(MONTRELLE_STUB_WEB_ENGINE, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "loaded before any page was wanted";
    EXPECT_FALSE(module.isLoaded());

    auto first = module.makeView(nullptr);
    ASSERT_FALSE(first.isError()) << first.error().message;
    ASSERT_NE(first->get(), nullptr);
    void* library = dlopen(MONTRELLE_STUB_WEB_ENGINE, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(module.isLoaded());

    // The pages' cookies go into a folder of the user's alone.
    std::string folder = stubFunction<const char* (*)()>(library, "montrelle_stub_storage_folder")();
    EXPECT_EQ(folder, Paths::applicationSupport() + "/WebPages");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    auto second = module.makeView(nullptr);
    ASSERT_FALSE(second.isError());
    EXPECT_NE(second->get(), first->get());
    module.deleteAllCookies();
    EXPECT_EQ(stubFunction<int (*)()>(library, "montrelle_stub_engines_made")(), 1);
    EXPECT_EQ(stubFunction<int (*)()>(library, "montrelle_stub_cookie_deletions")(), 1);
    dlclose(library);
}

// A library that will not do gives an error that says which and why, every
// time a page is asked for, and logging out without it does not crash.
TEST_F(WebEngineModuleTest, ALibraryThatWillNotDoIsAnErrorNamingIt)
{
    std::string text = m_folder.file("libtext.so");
    ASSERT_TRUE(test::writeText(text, "not a library\n"));
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        { "missing", m_folder.file("libnowhere.so"), "libnowhere.so: cannot open shared object file" },
        { "not a library", text, "libtext.so" },
        // A real library, but not the engine's: no factory.
        { "another library", "libz.so.1", "libz.so.1 is not the web page engine (it has no montrelle_make_web_page_engine)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WebEngineModule module(c.path);
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto view = module.makeView(nullptr);
            ASSERT_TRUE(view.isError());
            EXPECT_EQ(view.error().message.rfind("The web page engine could not be loaded: ", 0), 0u) << view.error().message;
            EXPECT_NE(view.error().message.find(c.reason), std::string::npos) << view.error().message;
        }
        module.deleteAllCookies();
        EXPECT_FALSE(module.isLoaded());
    }
}

// The installed program (PREFIX/bin) finds the library where it is
// installed (PREFIX/lib/montrelle; tests/app/check-webengine-module.sh
// checks the installation puts it there); the build tree's, beside it.
TEST_F(WebEngineModuleTest, LooksBesideTheInstalledProgramsLibrariesThenBesideTheProgram)
{
    std::string bin = "/opt/montrelle/" MONTRELLE_INSTALL_BINDIR;
    auto paths = WebEngineModule::candidatePaths(bin);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], std::string("/opt/montrelle/" MONTRELLE_INSTALL_LIBDIR "/montrelle/") + WebEngineModule::fileName());
    EXPECT_EQ(paths[1], bin + "/" + WebEngineModule::fileName());
    EXPECT_TRUE(WebEngineModule::candidatePaths("").empty());
}

}
}
