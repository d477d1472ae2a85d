#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/gui/Workspace.h"
#include "support/EventPump.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;
using namespace std::chrono_literals;

namespace {

long residentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The programs we start, played by scripts on PATH.
class ExternalProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.path().empty());
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        script("xdg-open", "printf '%s' \"$1\" > '" + m_folder.file("opened") + "'");
        ::setenv("PATH", m_folder.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_path.c_str(), 1); }

    void script(const std::string& name, const std::string& body)
    {
        std::ofstream(m_folder.file(name)) << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << body << "\n";
        ::chmod(m_folder.file(name).c_str(), 0755);
    }

    test::TemporaryFolder m_folder { "montrelle-programs" };
    std::string m_path;
};

}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps up to 256 MB of freed memory from reuse: the
// read buffers given back stay resident. Gathering the 400 MB would still
// show.
constexpr long kAllowedKilobytes = (64 + 256) * 1024;
#else
constexpr long kAllowedKilobytes = 64 * 1024;
#endif

// A program that writes without end (xdg-email runs the mail program in the
// foreground) must not have its output gathered: whether none of it is kept
// or the first few bytes are, memory stays where it was.
TEST_F(ExternalProgramTest, OutputWrittenWithoutEndCostsNoMemory)
{
    script("chatty", "head -c 300000000 /dev/zero; head -c 100000000 /dev/zero >&2; exit 7");
    for (size_t kept : { size_t(0), size_t(4096) }) {
        SCOPED_TRACE(kept);
        std::optional<int> status;
        std::string output;
        long before = residentKilobytes(), peak = before;
        Workspace::runProgram({ "chatty" }, [&](int s, std::string o) {
            status = s;
            output = std::move(o);
        },
            kept);
        ASSERT_TRUE(test::pumpWithEventsUntil([&] {
            peak = std::max(peak, residentKilobytes());
            return status.has_value();
        },
            60s));
        EXPECT_EQ(*status, 7);
        EXPECT_EQ(output.size(), kept);
        EXPECT_LT(peak - before, kAllowedKilobytes) << "kilobytes taken while the program wrote 400 MB";
    }
}

// "Open the output folder?" asks xdg-mime whether a program shows folders:
// the question never holds the event loop, a slow answer is no "no", and
// only a real "none" keeps the folder from xdg-open.
TEST_F(ExternalProgramTest, TheFolderQuestionIsAskedBesideTheEventLoop)
{
    struct Case {
        const char* name;
        std::string xdgMime;
        bool shown;
    };
    const Case cases[] {
        { "a program is set", "echo org.gnome.Nautilus.desktop", true },
        { "none is set", "exit 0", false },
        { "xdg-mime fails", "echo x.desktop; exit 4", false },
        { "xdg-mime never answers", "exec sleep 30", true },
        { "xdg-mime answers at length", "echo files.desktop; head -c 300000000 /dev/zero", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_folder.file("opened"));
        script("xdg-mime", c.xdgMime);
        std::optional<bool> shown;
        long before = residentKilobytes(), peak = before;
        auto asked = std::chrono::steady_clock::now();
        Workspace::openFolder("/srv/pages", [&](bool s) { shown = s; });
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
        EXPECT_FALSE(shown.has_value());
        ASSERT_TRUE(test::pumpWithEventsUntil([&] {
            peak = std::max(peak, residentKilobytes());
            return shown.has_value();
        },
            20s));
        EXPECT_EQ(*shown, c.shown);
        EXPECT_LT(peak - before, kAllowedKilobytes);
        if (c.shown) {
            auto url = [&] {
                std::ifstream opened(m_folder.file("opened"));
                return std::string((std::istreambuf_iterator<char>(opened)), {});
            };
            EXPECT_TRUE(test::pumpWithEventsUntil([&] { return url() == "file:///srv/pages"; }, 10s)) << url();
        } else {
            EXPECT_FALSE(std::filesystem::exists(m_folder.file("opened")));
        }
    }
}
