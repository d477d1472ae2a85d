/*
 * Checks that SharedLibrary opens a library by its name, fills a typed function pointer through
 * resolve, and reports a library or function that cannot be used as an error in
 * SharedLibrary::ErrorDomain whose message names it.
 */
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/SharedLibrary.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;

TEST(SharedLibrary, ResolvesTheFunctionsOfALibraryItOpens)
{
    // libc.so.6 is the glibc runtime's name, so this test expects a glibc system.
    auto library = SharedLibrary::open("libc.so.6");
    ASSERT_FALSE(library.isError()) << library.error().message;
    // A pointer typed like strlen lets resolve fill it without casts, and the call below is
    // type-checked.
    decltype(&::strlen) length = nullptr;
    ASSERT_FALSE(library->resolve(length, "strlen").isError());
    // "collage" has seven characters, so a working pointer must return 7.
    EXPECT_EQ(length("collage"), 7u);
}

TEST(SharedLibrary, ALibraryOrFunctionThatIsNotThereIsAnErrorNamingIt)
{
    test::TemporaryFolder folder { "montrelle-library" };
    // Named like a library, but text: what a broken installation leaves.
    std::string notALibrary = folder.path() + "/libbroken.so.1";
    // 4096 '#' bytes carry no ELF header, so the loader refuses the file with the reason checked
    // below.
    std::ofstream(notALibrary) << std::string(4096, '#');

    struct Case {
        std::string soname;
        const char* function; // null: only the opening is tried
        int code;
        // What the message must say, the library's name and the loader's
        // reason or the function's name.
        std::vector<std::string> saying;
    };
    const Case cases[] = {
        { "libmontrelle-absent.so.1", nullptr, SharedLibrary::CannotLoad,
            { "cannot load libmontrelle-absent.so.1: ", "No such file or directory" } },
        { notALibrary, nullptr, SharedLibrary::CannotLoad, { "cannot load " + notALibrary + ": ", "invalid ELF header" } },
        { "libc.so.6", "montrelle_no_such_function", SharedLibrary::MissingFunction,
            { "cannot use libc.so.6: it has no function montrelle_no_such_function (", "undefined symbol" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname + (c.function ? std::string(" ") + c.function : std::string()));
        auto library = SharedLibrary::open(c.soname);
        Error error;
        // With a function named, the library must open and only the lookup may fail.
        if (c.function) {
            ASSERT_FALSE(library.isError()) << library.error().message;
            void (*function)() = nullptr;
            auto resolved = library->resolve(function, c.function);
            ASSERT_TRUE(resolved.isError());
            // A failed lookup must leave the caller's pointer null rather than set it to anything.
            EXPECT_EQ(function, nullptr);
            error = resolved.error();
        } else {
            ASSERT_TRUE(library.isError());
            error = library.error();
        }
        EXPECT_EQ(error.domain, SharedLibrary::ErrorDomain);
        EXPECT_EQ(error.code, c.code);
        // Each part is matched as a substring, because the loader's wording around the reason is
        // not fixed.
        for (const std::string& part : c.saying)
            EXPECT_NE(error.message.find(part), std::string::npos) << error.message;
    }
}
