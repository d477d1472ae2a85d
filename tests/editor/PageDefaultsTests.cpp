#include <cstdint>

#include <gtest/gtest.h>

#include "editor/PageDefaults.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

// A settings file may hold any integer: one beyond int selects no layout
// rather than the layout its low bits would name.
TEST(PageDefaults, TheLayoutLastChosenReadsAsItIsOrAsNoneBeyondInt)
{
    test::TemporaryFolder folder;
    UserDefaults::standard().setStorageFolder(folder.path());
    struct Case {
        int64_t stored;
        int layout;
    };
    const Case cases[] = {
        { 3, 3 },
        { -1, -1 },
        { 2147483647, 2147483647 },
        // 2^32 + 3: truncated to int it would be Classic.
        { 4294967299, -1 },
        { -2147483649, -1 },
    };
    for (const Case& c : cases) {
        UserDefaults::standard().setInteger(c.stored, userdefault::LayoutKey.name);
        EXPECT_EQ(pagedefaults::layout(), c.layout) << c.stored;
    }
    UserDefaults::standard().removeObject(userdefault::LayoutKey.name);
}

}
}
