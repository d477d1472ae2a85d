/*
 * Checks FileSystem::readFile, which returns a whole file's bytes when the file is a readable
 * regular file within a byte bound. Otherwise it returns an error in the POSIX domain whose
 * message names both the path and the reason. A fixture gives each test a fresh temporary folder
 * and a helper that writes bytes to a named file in it. The last test uses a sparse file, so the
 * size check must refuse it without reading its contents.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/FileSystem.h"
#include "platform/core/SystemError.h"
#include "support/NotRootForFiles.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

class FileReadTest : public ::testing::Test {
protected:
    // An empty folder path means the temporary folder was not made, and every path below would
    // then be relative.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    }

    test::TemporaryFolder m_folder { "montrelle-read" };
    // Initialised from m_folder, which is declared first and so is constructed first.
    fs::path folder = m_folder.fsPath();
};

}

TEST_F(FileReadTest, ReadsAWholeRegularFileWithinTheBound)
{
    // Byte values run 0 to 250 and repeat, zero bytes included, so a read that stopped at a null
    // byte or lost bytes between reads would not match.
    std::string big(300'000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    const std::pair<std::string, size_t> cases[] = {
        { "", 10 },
        { "exactly ten", 11 }, // the bound itself is allowed
        { big, big.size() }, // several reads' worth
    };
    int n = 0;
    for (const auto& [text, bound] : cases) {
        std::string path = write("file" + std::to_string(n++), text);
        auto bytes = FileSystem::readFile(path, bound);
        ASSERT_FALSE(bytes.isError()) << bytes.error().message;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
    }
}

TEST_F(FileReadTest, RefusesWhatIsNoReadableRegularFileSayingWhy)
{
    ::chmod(folder.c_str(), 0755); // open to the other user below
    std::string missing = (folder / "missing").string();
    fs::create_directory(folder / "folder");
    std::string locked = write("locked", "secret");
    ::chmod(locked.c_str(), 0);
    // The FIFO has no writer, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
    // Twelve bytes against the bound of 10 used below, so the message must report both 12 and 10.
    std::string large = write("large", "0123456789ab");

    struct Case {
        std::string path;
        int code;
        const char* reason;
    };
    const Case cases[] = {
        { missing, ENOENT, "No such file or directory" },
        { (folder / "folder").string(), EISDIR, "Is a directory" },
        { locked, EACCES, "Permission denied" },
        // Opened without waiting for a writer, then refused.
        { (folder / "pipe").string(), EINVAL, "not a regular file" },
        { large, FileSystem::kTooLarge, "larger than allowed (12 bytes, at most 10 bytes)" },
    };
    NotRootForFiles asAUser;
    for (const auto& c : cases) {
        auto bytes = FileSystem::readFile(c.path, 10);
        ASSERT_TRUE(bytes.isError()) << c.path;
        EXPECT_EQ(bytes.error().domain, PosixErrorDomain);
        EXPECT_EQ(bytes.error().code, c.code) << c.path;
        EXPECT_NE(bytes.error().message.find(c.reason), std::string::npos) << bytes.error().message;
        // The message must name the path, as well as give the reason.
        EXPECT_NE(bytes.error().message.find(c.path), std::string::npos) << bytes.error().message;
    }
}

TEST_F(FileReadTest, AHugeFileIsRefusedBeforeAnyOfItIsRead)
{
    // Sparse: 500 MB on paper, nothing on disk.
    std::string path = (folder / "huge").string();
    // The empty file is extended to 500 << 20 bytes without writing any. The bound is 64 << 20,
    // and both sizes are expected to be reported in MB.
    std::filesystem::resize_file(write("huge", ""), 500u << 20);
    auto bytes = FileSystem::readFile(path, 64u << 20);
    ASSERT_TRUE(bytes.isError());
    EXPECT_EQ(bytes.error().code, FileSystem::kTooLarge);
    EXPECT_NE(bytes.error().message.find("larger than allowed (500 MB, at most 64 MB)"), std::string::npos) << bytes.error().message;
}
