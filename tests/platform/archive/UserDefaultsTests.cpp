/*
 * Exercises the atomic file writer and the persisted user-defaults store, each test against its
 * own fresh temporary folder. FolderTest supplies that folder, plus helpers that list and read
 * what ended up in it. Most tests build a UserDefaults on the folder, change values, then open a
 * second instance on the same folder to check what reached disk. Log output is captured by
 * installing a sink with setLogSink, and must be reset with setLogSink({}) because the sink
 * lambdas capture test locals by reference. Several tests compare inode numbers from stat to tell
 * whether a save replaced the file or left it alone.
 */
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

class FolderTest : public ::testing::Test {
protected:
    // Every path in these tests is built from folder; an empty path would make them resolve
    // relative to the working directory instead.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }

    // Lists every entry below folder recursively, as paths relative to it, so nested items appear
    // as "config/montrelle". The sort is byte-wise, so expected vectors must put dot-prefixed
    // names first and uppercase before lowercase.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            result.push_back(fs::relative(entry.path(), folder).string());
        std::sort(result.begin(), result.end());
        return result;
    }

    std::string read(const fs::path& path) const
    {
        // Binary mode keeps the bytes exactly as written, so comparisons see no newline
        // translation.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // m_folder is declared before folder so it is constructed first; folder's initializer reads
    // m_folder.fsPath(), and reversing the two declarations would read an object not yet
    // constructed.
    test::TemporaryFolder m_folder { "montrelle-defaults" };
    fs::path folder = m_folder.fsPath();
};

using FileSystemTest = FolderTest;
using UserDefaultsTest = FolderTest;

// writeAtomically takes raw bytes, so text is copied char by char into a byte vector.
std::vector<uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

}

TEST_F(FileSystemTest, WriteAtomicallyReplacesTheFileKeepingItsModeAndLeavesNoTemporaryFile)
{
    std::string path = (folder / "doc.montrelle").string();
    ASSERT_FALSE(FileSystem::writeAtomically(path, bytes("first")).isError());
    EXPECT_EQ(read(path), "first");
    ::chmod(path.c_str(), 0640);
    ASSERT_FALSE(FileSystem::writeAtomically(path, bytes("second, longer")).isError());
    EXPECT_EQ(read(path), "second, longer");
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 compares only the permission bits, leaving out the file-type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A single entry shows the temporary used for the replacement was renamed or removed, not left
    // beside the file.
    EXPECT_EQ(names(), std::vector<std::string> { "doc.montrelle" });
}

TEST_F(FileSystemTest, AFailedWriteReportsThePathAndLeavesTheOldFileAlone)
{
    std::string path = (folder / "doc.montrelle").string();
    ASSERT_FALSE(FileSystem::writeAtomically(path, bytes("kept")).isError());
    // The parent folder does not exist, so the write must fail, and its message must name the
    // missing component.
    auto missingFolder = FileSystem::writeAtomically((folder / "no such folder" / "x").string(), bytes("lost"));
    ASSERT_TRUE(missingFolder.isError());
    EXPECT_NE(missingFolder.error().message.find("no such folder"), std::string::npos) << missingFolder.error().message;

    // A folder in the file's place cannot be replaced by a file.
    fs::create_directory(folder / "taken");
    // The target is an existing directory, so the final rename cannot put a file there.
    auto overFolder = FileSystem::writeAtomically((folder / "taken").string(), bytes("lost"));
    ASSERT_TRUE(overFolder.isError());
    // Neither failure may touch the earlier file or leave a temporary, which is why the listing
    // holds only the two entries.
    EXPECT_EQ(read(path), "kept");
    EXPECT_EQ(names(), (std::vector<std::string> { "doc.montrelle", "taken" }));
}

// A write killed before its rename leaves its temporary behind; the next
// write of the same file removes all such remains, however recent, and
// nothing else: not another write's temporary while that write runs.
// Both the next write of a file and its opening clear what killed writes left.
TEST_F(FileSystemTest, TemporariesAKilledWriteLeftGoAtTheNextWriteOrOpening)
{
    std::string path = (folder / "doc.montrelle").string();
    // The same layout is checked twice: first cleared by a write, then by removeStaleTemporaries
    // alone. On the second pass doc.montrelle still holds "saved" from the first pass, so the read
    // below still matches.
    for (bool byWrite : { true, false }) {
        SCOPED_TRACE(byWrite ? "write" : "opening");
        std::vector<int> running;
        // Creates a leftover holding "partial". For one that is still writing, it also opens the
        // file and holds an exclusive flock on it, as a live writer would; the descriptor stays
        // open in running until the cleanup has run.
        auto leave = [&](const std::string& name, bool stillWriting) {
            fs::path file = folder / name;
            std::ofstream(file) << "partial";
            if (stillWriting) {
                int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(fd, LOCK_EX), 0);
                running.push_back(fd);
            }
        };
        // Each name is a dot, the document's file name, a dot and exactly six letters or digits.
        // Only names of this shape, for this file, count as leftovers of a killed write.
        for (const char* killed : { ".doc.montrelle.Ab3xYz", ".doc.montrelle.Qq12Zz", ".doc.montrelle.a1b2c3", ".doc.montrelle.ZZZZZZ",
                 ".doc.montrelle.000000", ".doc.montrelle.x9Y8z7", ".doc.montrelle.q0q0q0" })
            leave(killed, false); // seven killed saves of this file, just now
        leave(".doc.montrelle.n0wRun", true); // a save still running elsewhere
        leave(".other.montrelle.Ab3xYz", false); // another document's
        leave(".doc.montrelle.toolong1", false); // not of mkstemp's naming
        leave(".doc.montrelle.a-b_c.", false); // nor this
        leave("doc.montrelle.Ab3xYz", false); // not hidden: the user's own file
        if (byWrite)
            ASSERT_FALSE(FileSystem::writeAtomically(path, bytes("saved")).isError());
        else
            FileSystem::removeStaleTemporaries(path);
        // The locks are released only after the cleanup, so n0wRun is still locked while the
        // cleanup looks at it.
        for (int fd : running)
            ::close(fd);
        EXPECT_EQ(read(path), "saved");
        // The survivors are exactly the locked temporary, the wrongly shaped names, the other
        // document's temporary, the visible file and the document itself.
        EXPECT_EQ(names(), (std::vector<std::string> { ".doc.montrelle.a-b_c.", ".doc.montrelle.n0wRun", ".doc.montrelle.toolong1", ".other.montrelle.Ab3xYz", "doc.montrelle", "doc.montrelle.Ab3xYz" }));
        // The locked temporary survives by design, so it is removed here; the next pass starts
        // from the same layout.
        fs::remove(folder / ".doc.montrelle.n0wRun");
    }
}

TEST_F(UserDefaultsTest, ValuesPersistAcrossInstancesAndRegisteredOnesAreNeverSaved)
{
    {
        UserDefaults defaults(folder.string());
        PropertyList::Dictionary registered;
        registered.set("layout", PropertyList(4));
        registered.set("IsFromSaveProject", PropertyList(false));
        // Registered values answer reads but are not stored. Here IsFromSaveProject is registered
        // as false and then set to true, so only the set value may reach the file.
        defaults.registerDefaults(registered);
        EXPECT_EQ(defaults.integerForKey("layout"), 4);
        defaults.setInteger(2, "layout");
        defaults.setBool(true, "IsFromSaveProject");
        defaults.setDouble(0.25, "opacity");
        defaults.setString("Helvetica", "font");
        defaults.setObject(PropertyList(PropertyList::Array { PropertyList("a"), PropertyList(1) }), "recent");
        defaults.setString("gone", "temporary");
        // Removing a key after setting it must also drop it from the file, as the reopened
        // instance shows.
        defaults.removeObject("temporary");
    }
    UserDefaults reopened(folder.string());
    EXPECT_EQ(reopened.integerForKey("layout"), 2);
    EXPECT_TRUE(reopened.boolForKey("IsFromSaveProject"));
    EXPECT_EQ(reopened.doubleForKey("opacity"), 0.25);
    EXPECT_EQ(reopened.stringForKey("font"), "Helvetica");
    EXPECT_EQ(reopened.objectForKey("recent"), PropertyList(PropertyList::Array { PropertyList("a"), PropertyList(1) }));
    EXPECT_FALSE(reopened.objectForKey("temporary"));
    EXPECT_FALSE(reopened.objectForKey("missing"));
    // A missing key reads as false from boolForKey, the same as objectForKey giving nothing.
    EXPECT_FALSE(reopened.boolForKey("missing"));
    // The storage folder is given directly, so the file sits at its top level and no temporaries
    // remain after the saves.
    EXPECT_EQ(names(), std::vector<std::string> { "defaults.plist" });
    // The file is checked to be an XML property list by finding a key element for layout.
    EXPECT_NE(read(folder / "defaults.plist").find("<key>layout</key>"), std::string::npos);
}

TEST_F(UserDefaultsTest, AValueTheFileCannotHoldIsRefusedAndTheRestIsStillWritten)
{
    UserDefaults defaults(folder.string());
    // The first expiry is a representable date and is written normally, before any sink is
    // installed, so it cannot add to errors.
    defaults.setObject(PropertyList(PropertyList::Date { 3600 }), "expiry");
    std::vector<std::string> errors;
    setLogSink([&](LogLevel level, std::string_view text) {
        if (level >= LogLevel::Error)
            errors.emplace_back(text);
    });
    // A date of 1e40 seconds cannot be held by the file. Setting it must log exactly one error
    // that quotes the key, and must leave 3600 in place both in memory and on disk.
    defaults.setObject(PropertyList(PropertyList::Date { 1e40 }), "expiry");
    // A later change to another key still saves, so the refused value does not block saving the
    // other keys.
    defaults.setInteger(3, "layout");
    // The sink captures errors by reference, so it is removed before the checks and before errors
    // goes out of scope.
    setLogSink({});

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"expiry\""), std::string::npos) << errors[0];
    EXPECT_EQ(defaults.objectForKey("expiry"), PropertyList(PropertyList::Date { 3600 })) << "the key keeps what it had";
    UserDefaults reopened(folder.string());
    EXPECT_EQ(reopened.integerForKey("layout"), 3);
    EXPECT_EQ(reopened.objectForKey("expiry"), PropertyList(PropertyList::Date { 3600 }));
}

TEST_F(UserDefaultsTest, TypedGettersConvertAsThePlatformDoes)
{
    UserDefaults defaults(folder.string());
    struct Case {
        PropertyList value;
        bool asBool;
        int64_t asInteger;
        double asDouble;
    };
    // Each row is value, then bool, integer and double readings. For example, "2.5" reads as true,
    // 2 (truncated) and 2.5; the real 7.9 reads as 7; 1e300 cannot fit an int64_t and reads as 0;
    // data and "words" read as false and 0.
    std::vector<Case> cases {
        { PropertyList("YES"), true, 1, 1 },
        { PropertyList("NO"), false, 0, 0 },
        { PropertyList("12"), true, 12, 12 },
        { PropertyList("2.5"), true, 2, 2.5 },
        { PropertyList("words"), false, 0, 0 },
        { PropertyList(7.9), true, 7, 7.9 },
        { PropertyList(true), true, 1, 1 },
        { PropertyList(PropertyList::Data { 1 }), false, 0, 0 },
        { PropertyList(1e300), true, 0, 1e300 },
    };
    for (const auto& c : cases) {
        // One key is overwritten with each case in turn, so every reading reflects only the
        // current value.
        defaults.setObject(c.value, "k");
        EXPECT_EQ(defaults.boolForKey("k"), c.asBool);
        EXPECT_EQ(defaults.integerForKey("k"), c.asInteger);
        EXPECT_EQ(defaults.doubleForKey("k"), c.asDouble);
    }
}

TEST_F(UserDefaultsTest, StorageFollowsXDGConfigHomeAndADamagedFileIsReplacedAtTheNextChange)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    UserDefaults fromEnvironment;
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // Without a folder argument, storage is $XDG_CONFIG_HOME/montrelle/defaults.plist.
    EXPECT_EQ(fromEnvironment.storagePath(), (folder / "montrelle" / "defaults.plist").string());

    fs::create_directories(folder / "other");
    // The file in the new folder is not a property list, so switching to it must yield no values.
    // The next change must then write a valid file that a fresh instance can read.
    std::ofstream(folder / "other" / "defaults.plist") << "not a plist";
    fromEnvironment.setStorageFolder((folder / "other").string());
    EXPECT_FALSE(fromEnvironment.objectForKey("anything"));
    fromEnvironment.setInteger(1, "layout");
    EXPECT_EQ(UserDefaults((folder / "other").string()).integerForKey("layout"), 1);
}

TEST_F(FileSystemTest, PrivateFoldersAreMadeClosedAndOnlyWithAnAbsolutePath)
{
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so a result of 0700 means no
    // extra bit was set. A failed stat gives 0.
    auto modeOf = [](const fs::path& path) {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // Every folder it makes is closed, and one left open is closed.
    ASSERT_FALSE(FileSystem::makePrivateFolder((folder / "config" / "montrelle").string()).isError());
    // The intermediate folder made on the way must be closed too, not only the last one.
    EXPECT_EQ(modeOf(folder / "config"), 0700u);
    EXPECT_EQ(modeOf(folder / "config" / "montrelle"), 0700u);
    fs::create_directory(folder / "old");
    ASSERT_EQ(::chmod((folder / "old").c_str(), 0755), 0);
    // A folder that already exists with mode 0755 is tightened to 0700, not left as it was.
    ASSERT_FALSE(FileSystem::makePrivateFolder((folder / "old").string()).isError());
    EXPECT_EQ(modeOf(folder / "old"), 0700u);

    std::ofstream(folder / "file") << "in the way";
    // A regular file in the folder's place is an error, not something to replace.
    EXPECT_TRUE(FileSystem::makePrivateFolder((folder / "file").string()).isError());
    // What is not absolute names a place in whatever folder the application
    // was started from: refused, and nothing made there.
    std::string before = fs::current_path();
    // The working directory is switched into folder, so anything a relative path created would
    // show up in names() below.
    fs::current_path(folder);
    // The empty string counts as relative too and must be refused with the same message.
    for (const char* relative : { "", "montrelle", ".config/montrelle" }) {
        auto made = FileSystem::makePrivateFolder(relative);
        ASSERT_TRUE(made.isError()) << relative;
        EXPECT_NE(made.error().message.find("not an absolute path"), std::string::npos) << made.error().message;
    }
    // A UserDefaults given a relative folder keeps the value in memory but cannot save it, so
    // synchronize reports an error.
    UserDefaults nowhere(".config/montrelle");
    nowhere.setString("secret", "FBAccessTokenKey");
    EXPECT_TRUE(nowhere.synchronize().isError());
    // The working directory is process-wide, so it is restored before anything else runs.
    fs::current_path(before);
    // The listing proves that no relative attempt created "montrelle" or ".config" inside folder.
    EXPECT_EQ(names(), (std::vector<std::string> { "config", "config/montrelle", "file", "old" }));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoValue)
{
    UserDefaults defaults(folder.string());
    std::vector<std::thread> writers;
    // Four threads each set ten keys of their own and read a shared key in between. That is 40
    // distinct keys in all, and every one must survive in the file.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&defaults, t] {
            for (int i = 0; i < 10; ++i) {
                defaults.setInteger(i, "w" + std::to_string(t) + "-" + std::to_string(i));
                (void)defaults.integerForKey("w0-0");
            }
        });
    }
    for (auto& w : writers)
        w.join();
    UserDefaults reopened(folder.string());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(reopened.integerForKey("w" + std::to_string(t) + "-" + std::to_string(i)), i);
    }
}

// Each case leaves a different unreadable settings file. Opening must log one warning naming the
// reason and the set-aside name, move the file aside whole, start with no values, and let the next
// change write a fresh file.
TEST_F(UserDefaultsTest, UnreadableSettingsAreSetAsideAndTheDefaultsUsedSayingSoOnce)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        { "a folder", [](const fs::path& p) { fs::create_directory(p); std::ofstream(p / "inside") << "kept"; }, "Is a directory" },
        { "not a property list", [](const fs::path& p) { std::ofstream(p) << "layout=2"; }, "not a property list" },
        { "an array", [](const fs::path& p) { std::ofstream(p) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"; },
            "not a dictionary" },
        { "too large", [](const fs::path& p) { std::ofstream(p) << ""; fs::resize_file(p, 100u << 20); }, "larger than allowed" },
        // A well-formed file just past what settings of ours ever take.
        { "past the ceiling",
            [](const fs::path& p) {
                // The string content alone is kMaxFileBytes long, so with the surrounding markup
                // the file exceeds the ceiling by the markup's length.
                std::ofstream(p) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>other</key><string>"
                                 << std::string(UserDefaults::kMaxFileBytes, 'a') << "</string></dict></plist>";
            },
            "larger than allowed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path sub = folder / c.name;
        fs::create_directories(sub);
        fs::path settings = sub / "defaults.plist";
        c.make(settings);
        std::vector<std::string> warnings;
        // The sink is installed only around construction, so only warnings raised while the file
        // is opened are counted.
        setLogSink([&](LogLevel level, std::string_view text) {
            if (level >= LogLevel::Warning)
                warnings.emplace_back(text);
        });
        UserDefaults defaults(sub.string());
        setLogSink({});

        EXPECT_FALSE(defaults.objectForKey("layout"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("defaults.plist.unreadable"), std::string::npos) << warnings[0];
        // Set aside whole, and the next change saves in its place.
        EXPECT_TRUE(fs::exists(sub / "defaults.plist.unreadable"));
        // The settings path must be gone after opening; with it moved aside, the change below
        // writes a fresh file.
        EXPECT_FALSE(fs::exists(settings));
        defaults.setInteger(2, "layout");
        EXPECT_EQ(UserDefaults(sub.string()).integerForKey("layout"), 2);
    }
    // The folder case was moved whole, contents included, rather than emptied or deleted.
    EXPECT_EQ(read(folder / "a folder" / "defaults.plist.unreadable" / "inside"), "kept");
}

TEST_F(UserDefaultsTest, ASecondBrokenFileDoesNotReplaceTheFirstSetAside)
{
    // Both files below are unreadable and log a warning; the empty sink keeps the output quiet.
    setLogSink([](LogLevel, std::string_view) {});
    std::ofstream(folder / "defaults.plist") << "first";
    UserDefaults first(folder.string());
    std::ofstream(folder / "defaults.plist") << "second";
    UserDefaults second(folder.string());
    setLogSink({});
    EXPECT_EQ(read(folder / "defaults.plist.unreadable"), "first");
    // The second set-aside gets the suffix -2, so the first keeps its content.
    EXPECT_EQ(read(folder / "defaults.plist.unreadable-2"), "second");
}

// Each save replaces the file (a new inode); setting what a key holds
// replaces nothing, unless the last save failed and the file may lack it.
TEST_F(UserDefaultsTest, SettingWhatAKeyHoldsWritesNothingUnlessTheLastSaveFailed)
{
    // Returns the settings file's inode, or 0 when it does not exist. writeAtomically renames a
    // new file into place, so each real save changes the inode.
    auto inode = [&] {
        struct stat status {};
        return ::stat((folder / "defaults.plist").c_str(), &status) == 0 ? status.st_ino : 0;
    };
    UserDefaults defaults(folder.string());
    defaults.setInteger(2, "layout");
    auto first = inode();
    ASSERT_NE(first, 0u);
    // Setting the value the key already holds writes nothing, so the inode stays the same.
    defaults.setInteger(2, "layout");
    EXPECT_EQ(inode(), first) << "the same value was written again";
    defaults.setInteger(3, "layout");
    EXPECT_NE(inode(), first);

    // A file where the folder should be: the save fails (even as root).
    fs::path blocked = folder / "blocked";
    std::ofstream(blocked) << "not a folder";
    setLogSink([](LogLevel, std::string_view) { });
    // A regular file stands where the storage folder should be, so the next save fails whatever
    // the permissions.
    defaults.setStorageFolder(blocked.string());
    defaults.setInteger(4, "layout");
    setLogSink({});
    fs::remove(blocked);
    // The value is the same as the one just set, but the last save failed, so it must be written
    // again. The read below shows the folder and file were created once the blocking file was
    // gone.
    defaults.setInteger(4, "layout");
    EXPECT_EQ(UserDefaults(blocked.string()).integerForKey("layout"), 4) << "the value the failed save lost was not written";
}

// The setters write as they go, so synchronize has something to write only
// where the file is missing or a save failed; a file that already holds the
// values is left alone (the same inode), and a start pays no extra fsync.
TEST_F(UserDefaultsTest, SynchronizeWritesOnlyWhatTheFileLacks)
{
    fs::path file = folder / "defaults.plist";
    auto inode = [&] {
        struct stat status {};
        return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    {
        // A fresh instance with no values still creates the file on its first synchronize.
        UserDefaults fresh(folder.string());
        ASSERT_FALSE(fresh.synchronize().isError());
        EXPECT_NE(inode(), 0u) << "a first synchronize makes the file";
    }
    UserDefaults defaults(folder.string());
    defaults.setInteger(2, "layout");
    auto written = inode();
    ASSERT_FALSE(defaults.synchronize().isError());
    EXPECT_EQ(inode(), written) << "values already written were written again";
    // A new instance that only read the file has nothing new to write, so its synchronize leaves
    // the inode alone.
    ASSERT_FALSE(UserDefaults(folder.string()).synchronize().isError());
    EXPECT_EQ(inode(), written) << "values just read were written back";

    // A file where the folder should be fails the setter's save; once it is
    // gone, synchronize writes what was lost and says so.
    fs::path blocked = folder / "blocked";
    std::ofstream(blocked) << "not a folder";
    setLogSink([](LogLevel, std::string_view) { });
    defaults.setStorageFolder(blocked.string());
    defaults.setInteger(5, "layout");
    // While the folder is blocked, synchronize retries the lost value and reports the failure.
    EXPECT_TRUE(defaults.synchronize().isError());
    setLogSink({});
    fs::remove(blocked);
    // Once the blocker is removed, synchronize writes the value whose save failed, and the read
    // below confirms it.
    EXPECT_FALSE(defaults.synchronize().isError());
    EXPECT_EQ(UserDefaults(blocked.string()).integerForKey("layout"), 5);
}

// The application's writes leave the caller's thread, and the changes made
// while one is under way are written together by the next. The writer is
// held inside its first write (its trouble handler waits) while the caller
// makes thirteen more changes: written as they were made, each would fail
// and log on the caller's thread; held back, they make one write, which
// succeeds once the folder is free.
TEST_F(UserDefaultsTest, InTheBackgroundChangesLeaveTheCallerAndWhatComesDuringAWriteIsWrittenOnce)
{
    fs::path blocked = folder / "blocked";
    std::ofstream(blocked) << "not a folder";
    std::mutex lock;
    std::condition_variable changed;
    int failures = 0;
    bool held = false;
    bool released = false;
    std::thread::id writer;
    // Counts only error lines that begin with "user defaults: ". Taking the lock keeps the count
    // consistent with the writer thread, which also logs.
    setLogSink([&](LogLevel level, std::string_view text) {
        std::lock_guard guard(lock);
        if (level >= LogLevel::Error && text.find("user defaults: ") == 0)
            ++failures;
    });
    {
        UserDefaults defaults(blocked.string());
        defaults.setWritesInBackground(true);
        // The handler records which thread reported the trouble, signals held, and then blocks
        // that thread for up to 30 seconds until released. While it waits, any new change has to
        // wait for the next write.
        defaults.setTroubleHandler([&](const UserDefaults::Trouble&) {
            std::unique_lock guard(lock);
            writer = std::this_thread::get_id();
            held = true;
            changed.notify_all();
            changed.wait_for(guard, std::chrono::seconds(30), [&] { return released; });
        });
        // Starts the first background write, which fails on the blocked path and then sits inside
        // the handler.
        defaults.setInteger(0, "key0");
        {
            std::unique_lock guard(lock);
            // wait_for returns false on timeout, so the test stops here if the first write never
            // reached the handler. The handler must have run on a thread other than the caller's.
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return held; })) << "the first write never failed";
            EXPECT_NE(writer, std::this_thread::get_id());
        }
        for (int i = 1; i < 14; ++i)
            defaults.setInteger(i, "key" + std::to_string(i));
        // The value is read from memory even though no write has stored it yet.
        EXPECT_EQ(defaults.integerForKey("key13"), 13) << "read before it is written";
        {
            std::lock_guard guard(lock);
            // Only the first write has failed so far. A second failure here would mean a change
            // was written on the caller's thread, which would also have failed and logged.
            EXPECT_EQ(failures, 1) << "a change was written on the caller's thread";
            fs::remove(blocked);
            released = true;
        }
        changed.notify_all();
        // After release, synchronize must succeed, so the writes still pending after the release
        // succeeded too.
        EXPECT_FALSE(defaults.synchronize().isError());
        // Set just before the instance is destroyed; the reopened instance finding key14 shows
        // destruction saves what was still pending.
        defaults.setInteger(14, "key14");
        defaults.setTroubleHandler({});
    }
    setLogSink({});
    // Still one failure, so the thirteen held-back changes were written together in a write that
    // succeeded.
    EXPECT_EQ(failures, 1) << "the changes held back were not written in one go";
    // What was set last before the settings went is in the file too.
    UserDefaults reopened(blocked.string());
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(reopened.integerForKey("key" + std::to_string(i)), i) << i;
}

// Settings that cannot be read or kept are told once, with the first
// reason, whenever the one who tells the user comes to listen; the values
// go on in memory all the same.
TEST_F(UserDefaultsTest, TheFirstTroubleIsHandedOverOnceWithItsReason)
{
    setLogSink([](LogLevel, std::string_view) {});
    struct Case {
        const char* name;
        // Breaks the storage folder; empty when nothing is needed.
        std::function<void(const fs::path&)> breakIt;
        bool unreadable;
        const char* reason;
    };
    // Fields are name, setup, whether the trouble is about reading, and the expected reason. A
    // file at the folder's path makes writes fail with "Not a directory". Garbage or a folder at
    // the file's path make the settings unreadable at opening.
    const Case cases[] = {
        { "a file where the folder goes", [](const fs::path& p) { std::ofstream(p) << "not a folder"; }, false, "Not a directory" },
        { "garbage", [](const fs::path& p) { fs::create_directory(p); std::ofstream(p / "defaults.plist") << "layout=2"; }, true,
            "not a property list" },
        { "a folder where the file goes", [](const fs::path& p) { fs::create_directories(p / "defaults.plist"); }, true, "Is a directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path storage = folder / c.name;
        c.breakIt(storage);
        // Opening may already meet the first trouble; no handler is set yet, so it is held.
        UserDefaults defaults(storage.string());
        // A failure met before anyone listens, and one on another thread.
        defaults.setInteger(1, "layout");
        // The thread is joined before the read below, so the value 2 is in memory by then.
        std::thread([&] { defaults.setInteger(2, "layout"); }).join();
        EXPECT_EQ(defaults.integerForKey("layout"), 2);

        std::vector<UserDefaults::Trouble> told;
        // Setting the handler is when held trouble is handed over. The further set and synchronize
        // must not add more, so told ends with one entry carrying the first reason and the storage
        // path.
        defaults.setTroubleHandler([&](const UserDefaults::Trouble& trouble) { told.push_back(trouble); });
        defaults.setInteger(3, "layout");
        (void)defaults.synchronize();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].unreadable, c.unreadable);
        EXPECT_NE(told[0].reason.find(c.reason), std::string::npos) << told[0].reason;
        EXPECT_NE(told[0].reason.find(storage.string()), std::string::npos) << told[0].reason;

        // Another storage is another story.
        fs::path other = folder / (std::string(c.name) + " too");
        std::ofstream(other) << "not a folder";
        // Switching to another storage that fails also counts as new trouble, so a second report
        // arrives while the handler is still set.
        defaults.setStorageFolder(other.string());
        defaults.setInteger(4, "layout");
        EXPECT_EQ(told.size(), 2u);
        defaults.setTroubleHandler({});
    }
    setLogSink({});

    // Settings that work tell nothing.
    UserDefaults working((folder / "working").string());
    bool anything = false;
    // A working folder must never call the handler, whether on a set or a synchronize.
    working.setTroubleHandler([&](const UserDefaults::Trouble&) { anything = true; });
    working.setInteger(1, "layout");
    ASSERT_FALSE(working.synchronize().isError());
    EXPECT_FALSE(anything);
}

namespace {

// The shown overloads turn each value into the strings the key table expects: bools as YES or NO,
// missing optionals as "none".
std::string shown(bool value)
{
    return value ? "YES" : "NO";
}

std::string shown(int64_t value)
{
    return std::to_string(value);
}

std::string shown(double value)
{
    char text[32];
    // to_chars without a format gives the shortest text that reads back to the same double, so 4.0
    // shows as "4", 2000.0 as "2000" and 0.75 as "0.75". Thirty-two characters is enough for any
    // double this way.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string shown(const std::optional<std::string>& value)
{
    return value ? *value : "none";
}

std::string shown(const std::optional<PropertyList::Date>& value)
{
    // A date shows as "date " followed by its seconds, formatted as a double.
    return value ? "date " + shown(value->seconds) : "none";
}

// One key of the application: the name users' files hold it under, spelt
// out here so that a renamed key fails; what it reads as in an empty file,
// after a write, and in a file an earlier version wrote.
struct KeyRow {
    // The name the key is stored under in the file, spelt out in the table.
    const char* storedName;
    // The name the declared key carries, compared against storedName.
    const char* declaredName;
    // Reads the key through its typed accessor and formats the result with shown.
    std::function<std::string(const UserDefaults&)> read;
    std::function<void(UserDefaults&)> write;
    // The three expected readings: with no file, after write, and from kOldSettingsFile.
    std::string initial;
    std::string written;
    std::string inOldFile;
};

template <typename T, typename V>
KeyRow keyRow(const char* storedName, const UserDefault<T>& key, std::string initial, V value, std::string written, std::string inOldFile)
{
    // The lambdas capture key and value by copy, so each row stays usable after keyRow returns. V
    // may differ from T, as when a std::string is set on a string key.
    return { storedName, key.name, [key](const UserDefaults& d) { return shown(d.value(key)); },
        [key, value](UserDefaults& d) { d.set(key, value); }, std::move(initial), std::move(written), std::move(inOldFile) };
}

// What the settings file of an earlier version held, every key set to
// something other than its initial value, each of the type it was written
// with then.
constexpr const char* kOldSettingsFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>FBAStoreccessToken</key>
	<string>EAAB+tok/en</string>
	<key>FBStoreAccessPermissions</key>
	<string>read_stream,email</string>
	<key>FBStoreTokenExpiry</key>
	<date>2027-01-01T00:00:00Z</date>
	<key>FacebookGraphEndpoint</key>
	<string>http://127.0.0.1:9/graph</string>
	<key>FacebookWebSite</key>
	<string>http://127.0.0.1:9/site</string>
	<key>FirstTime</key>
	<real>787000000.5</real>
	<key>FlickrOAuthEndpoint</key>
	<string>http://127.0.0.1:9/oauth/</string>
	<key>FlickrRESTAPIEndpoint</key>
	<string>http://127.0.0.1:9/rest/</string>
	<key>FlickrUploadEndpoint</key>
	<string>http://127.0.0.1:9/upload/</string>
	<key>FlickrWebSite</key>
	<string>http://127.0.0.1:9</string>
	<key>ISAREADYLOAD</key>
	<true/>
	<key>IsFromSaveProject</key>
	<true/>
	<key>LastTime</key>
	<real>787100000</real>
	<key>PageSizeIndex</key>
	<integer>17</integer>
	<key>RateApp2</key>
	<true/>
	<key>SAVEMODEL</key>
	<integer>3</integer>
	<key>ascending</key>
	<false/>
	<key>browseDuration</key>
	<real>2</real>
	<key>layout</key>
	<integer>2</integer>
	<key>slideAutocycle</key>
	<false/>
	<key>slideInterval</key>
	<real>3</real>
	<key>slideTransition</key>
	<integer>2</integer>
	<key>sortby</key>
	<integer>1</integer>
	<key>transitionOption</key>
	<integer>1</integer>
	<key>transitionType</key>
	<integer>5</integer>
	<key>transparentBackground</key>
	<false/>
	<key>windowDuration</key>
	<real>0.75</real>
</dict>
</plist>
)";

}

TEST_F(UserDefaultsTest, EveryKeyReadsItsInitialValueWhatWasWrittenAndWhatAnEarlierVersionStored)
{
    using namespace userdefault;
    // 2027-01-01 00:00 UTC is 1798761600 in Unix time, less 978307200 to
    // 2001: 820454400 seconds.
    const std::vector<KeyRow> rows {
        keyRow("transitionType", TransitionTypeKey, "8", int64_t(3), "3", "5"),
        keyRow("transitionOption", TransitionOptionKey, "0", int64_t(2), "2", "1"),
        keyRow("windowDuration", WindowDurationKey, "1", 2.5, "2.5", "0.75"),
        keyRow("transparentBackground", TransparentBackgroundKey, "YES", false, "NO", "NO"),
        keyRow("layout", LayoutKey, "4", int64_t(1), "1", "2"),
        keyRow("PageSizeIndex", PageSizeIndex, "9", int64_t(23), "23", "17"),
        keyRow("SAVEMODEL", SAVEMODEL, "0", int64_t(4), "4", "3"),
        keyRow("sortby", SortByKey, "0", int64_t(1), "1", "1"),
        keyRow("ascending", AscendingKey, "YES", false, "NO", "NO"),
        keyRow("browseDuration", BrowseDurationKey, "1", 0.5, "0.5", "2"),
        keyRow("slideTransition", SlideTransitionKey, "0", int64_t(3), "3", "2"),
        keyRow("slideAutocycle", SlideAutocycleKey, "YES", false, "NO", "NO"),
        keyRow("slideInterval", SlideIntervalKey, "1.5", 4.0, "4", "3"),
        keyRow("IsFromSaveProject", IsFromSaveProject, "NO", true, "YES", "YES"),
        keyRow("ISAREADYLOAD", ISAREADYLOAD, "NO", true, "YES", "YES"),
        keyRow("FirstTime", FirstTime, "0", 1000.5, "1000.5", "787000000.5"),
        keyRow("LastTime", LastTime, "0", 2000.0, "2000", "787100000"),
        keyRow("RateApp2", RateApp2, "NO", true, "YES", "YES"),
        keyRow("FBAStoreccessToken", FacebookAccessTokenKey, "none", std::string("tok"), "tok", "EAAB+tok/en"),
        keyRow("FBStoreTokenExpiry", FacebookTokenExpiryKey, "none", PropertyList::Date { 3600 }, "date 3600", "date 820454400"),
        keyRow("FBStoreAccessPermissions", FacebookAccessPermissionsKey, "none", std::string("email"), "email", "read_stream,email"),
        keyRow("FacebookGraphEndpoint", FacebookGraphEndpointKey, "https://graph.facebook.com", std::string("http://127.0.0.1:8/g"), "http://127.0.0.1:8/g", "http://127.0.0.1:9/graph"),
        keyRow("FacebookWebSite", FacebookWebSiteKey, "http://www.facebook.com", std::string("http://127.0.0.1:8"), "http://127.0.0.1:8", "http://127.0.0.1:9/site"),
        keyRow("FlickrRESTAPIEndpoint", FlickrRESTEndpointKey, "https://api.flickr.com/services/rest/", std::string("http://127.0.0.1:8/r/"), "http://127.0.0.1:8/r/", "http://127.0.0.1:9/rest/"),
        keyRow("FlickrUploadEndpoint", FlickrUploadEndpointKey, "https://up.flickr.com/services/upload/", std::string("http://127.0.0.1:8/u/"), "http://127.0.0.1:8/u/", "http://127.0.0.1:9/upload/"),
        keyRow("FlickrOAuthEndpoint", FlickrOAuthEndpointKey, "https://www.flickr.com/services/oauth/", std::string("http://127.0.0.1:8/o/"), "http://127.0.0.1:8/o/", "http://127.0.0.1:9/oauth/"),
        keyRow("FlickrWebSite", FlickrWebSiteKey, "https://www.flickr.com", std::string("http://127.0.0.1:8"), "http://127.0.0.1:8", "http://127.0.0.1:9"),
    };

    fs::create_directories(folder / "empty");
    fs::create_directories(folder / "old");
    // The fixture file is written directly, so the "old" instance reads the fixture exactly as
    // given.
    ASSERT_FALSE(FileSystem::writeAtomically((folder / "old" / "defaults.plist").string(), bytes(kOldSettingsFile)).isError());
    UserDefaults empty((folder / "empty").string());
    UserDefaults old((folder / "old").string());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.storedName);
        // A declared name that differs from the stored one would read nothing from existing files.
        EXPECT_STREQ(row.declaredName, row.storedName) << "users' files hold the key under its old name";
        EXPECT_EQ(row.read(empty), row.initial);
        EXPECT_EQ(row.read(old), row.inOldFile);
        // Writing changes only the "empty" instance, so earlier rows' initial readings are
        // unaffected.
        row.write(empty);
        EXPECT_EQ(row.read(empty), row.written);
        // A fresh instance re-reads the file, so this checks the value was saved as well as held
        // in memory.
        EXPECT_EQ(row.read(UserDefaults((folder / "empty").string())), row.written) << "kept in the file";
    }
    // There are 27 rows here, so this holds only when kSeededAtEveryDocument has 14 elements; a
    // key added to the declarations without a row breaks it.
    EXPECT_EQ(rows.size(), size_t(std::tuple_size_v<decltype(kSeededAtEveryDocument)>) + 13) << "a key missing from the table";

    // A service address left empty, or of no string kind, is the service's own.
    old.set(FacebookGraphEndpointKey, "");
    old.setObject(PropertyList(PropertyList::Data { 1 }), FlickrWebSiteKey.name);
    EXPECT_EQ(old.value(FacebookGraphEndpointKey), "https://graph.facebook.com");
    EXPECT_EQ(old.value(FlickrWebSiteKey), "https://www.flickr.com");
    // An expiry stored as another kind is none.
    old.setInteger(5, FacebookTokenExpiryKey.name);
    EXPECT_EQ(old.value(FacebookTokenExpiryKey), std::nullopt);
}
