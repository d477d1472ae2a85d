// The source outline's data: tree nodes, lazily listed folders, the photo
// library's albums and the added folders file.

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Files.h"

#include "ModelFolder.h"
#include "models/AddedFoldersFile.h"
#include "models/ChildNode.h"
#include "models/FileSystemItem.h"
#include "models/PhotoLibrary.h"

namespace montrelle {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so bytes are compared exactly; a file that cannot be opened
// gives an empty string.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first, and writes in binary so no line endings are translated.
void writeText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OutlineNodes, LeavesGroupsAndWalks)
{
    auto root = ChildNode::makeGroup("root", std::nullopt);
    auto a = ChildNode::makeLeaf("a", "/a");
    auto sub = ChildNode::makeGroup("sub", "/sub");
    auto b = ChildNode::makeLeaf("b", "/sub/b");
    sub->mutableChildren().push_back(b);
    root->mutableChildren() = { a, sub };

    // A leaf's children() returns the leaf itself as its only element, while descendants() of a
    // leaf is empty.
    EXPECT_EQ(a->children(), std::vector<BaseNode::Ptr> { a });
    EXPECT_TRUE(a->descendants().empty());
    // Descendants come depth first, each node before its own children: a, sub, then b.
    EXPECT_EQ(root->descendants(), (std::vector<BaseNode::Ptr> { a, sub, b }));
    // Leaves at every depth are collected, skipping the group in between.
    EXPECT_EQ(root->allChildLeafs(), (std::vector<BaseNode::Ptr> { a, b }));
    EXPECT_EQ(root->groupChildren(), std::vector<BaseNode::Ptr> { sub });

    std::vector<BaseNode::Ptr> top { root };
    EXPECT_TRUE(b->isDescendantOfNodes(top));
    // isDescendantOfNodes leaves out the listed nodes themselves; the OrOneOf form counts them
    // too.
    EXPECT_FALSE(root->isDescendantOfNodes(top));
    EXPECT_TRUE(root->isDescendantOfOrOneOfNodes(top));
    // Identity, not an equal copy.
    EXPECT_FALSE(b->copy()->isDescendantOfOrOneOfNodes(top));
    EXPECT_EQ(b->parentFromArray(top), sub);
    // The index path traced: 0 picks root in top, 1 picks sub among root's children, and 0 picks b
    // in sub.
    EXPECT_EQ(b->indexPathInArray(top), (std::vector<size_t> { 0, 1, 0 }));
    // A node outside the tree gives std::nullopt, not an empty path.
    EXPECT_EQ(ChildNode::makeLeaf("x", "/x")->indexPathInArray(top), std::nullopt);

    // Called on root, the removal still finds b one level down inside sub.
    root->removeObjectFromChildren(b.get());
    EXPECT_TRUE(sub->mutableChildren().empty());

    // Ordering ignores letter case: a plain byte comparison would put "Banana" before "apple",
    // because 'B' is below 'a'.
    EXPECT_LT(ChildNode::makeLeaf("apple", {})->compare(*ChildNode::makeLeaf("Banana", {})), 0);
    EXPECT_EQ(ChildNode().nodeTitle(), "");
    // A default ChildNode has an empty title, while a default BaseNode has a fixed placeholder
    // title.
    EXPECT_EQ(BaseNode().nodeTitle(), "BaseNode Untitled");
    EXPECT_EQ(ChildNode().mutableKeys(),
        (std::vector<std::string> { "nodeTitle", "isLeaf", "children", "nodeIcon", "urlString", "description", "text" }));
}

TEST(OutlineNodes, DictionaryRoundTrip)
{
    auto group = ChildNode::makeGroup("Trips", "/p/trips");
    auto one = ChildNode::makeLeaf("Rome", "/p/trips/rome");
    one->setNodeIcon("folder-pictures");
    auto two = ChildNode::makeLeaf("Oslo", std::nullopt);
    group->mutableChildren() = { one, two };

    // The dictionary form keeps the class, the group flag, the URL, the icon and the children, in
    // order.
    auto back = ChildNode::fromDictionary(group->dictionaryRepresentation());
    ASSERT_NE(dynamic_cast<ChildNode*>(back.get()), nullptr);
    EXPECT_FALSE(back->isLeaf());
    EXPECT_EQ(back->nodeTitle(), "Trips");
    EXPECT_EQ(back->urlString(), "/p/trips");
    auto children = back->children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->nodeTitle(), "Rome");
    EXPECT_EQ(children[0]->urlString(), "/p/trips/rome");
    EXPECT_EQ(children[0]->nodeIcon(), "folder-pictures");
    EXPECT_TRUE(children[0]->isLeaf());
    // A missing URL comes back as nullopt rather than an empty string, and a missing icon as an
    // empty string.
    EXPECT_EQ(children[1]->urlString(), std::nullopt);
    EXPECT_EQ(children[1]->nodeIcon(), "");
    // The rebuilt leaf also returns itself from children().
    EXPECT_EQ(children[1]->children(), std::vector<BaseNode::Ptr> { children[1] });
}

TEST(OutlineNodes, FileSystemItemListsOnceAndOnlyFolders)
{
    ModelFolder dir;
    writeText(dir.file("photos/b.jpg"), "x");
    dir.folder("photos/a");
    FileSystemItem folder(dir.file("photos"));
    // Children include files as well as folders, in name order: the folder "a" comes before
    // "b.jpg".
    ASSERT_EQ(folder.numberOfChildren(), 2u);
    EXPECT_EQ(folder.childAtIndex(0).relativePath(), "a");
    EXPECT_EQ(folder.childAtIndex(1).fullPath(), dir.file("photos/b.jpg"));
    // hasSubfolder is true because one of the children is a folder.
    EXPECT_TRUE(folder.hasSubfolder());
    // Folders and links to folders, in name order; files and links to files
    // are not.
    dir.folder("photos/c");
    fs::create_directory_symlink(dir.file("photos/a"), dir.file("photos/b-link"));
    fs::create_symlink(dir.file("photos/b.jpg"), dir.file("photos/b-photo.jpg"));
    // subfolderNames looks again on each call: a link to a folder counts, a link to a file does
    // not, and the new folder "c" appears.
    EXPECT_EQ(folder.subfolderNames(), (std::vector<std::string> { "a", "b-link", "c" }));
    fs::remove(dir.file("photos/b-link"));
    fs::remove(dir.file("photos/b-photo.jpg"));
    fs::remove(dir.file("photos/c"));
    fs::remove_all(dir.file("photos/a"));
    // The child list was read on first use and is not refreshed, so it still counts 2 after every
    // entry is gone.
    EXPECT_EQ(folder.numberOfChildren(), 2u); // listed on first use only

    FileSystemItem file(dir.file("photos/b.jpg"));
    EXPECT_EQ(file.numberOfChildren(), 0u);
    EXPECT_FALSE(file.hasSubfolder());
}

// Wraps the given album entries in a property list whose master list has three images; key 3 has a
// caption but no ImagePath.
std::string albumFile(const std::string& albums)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>List of Albums</key><array>)"
        + albums + R"(</array>
<key>Master Image List</key><dict>
  <key>1</key><dict><key>ImagePath</key><string>/lib/one.jpg</string><key>Caption</key><string>One</string></dict>
  <key>2</key><dict><key>ImagePath</key><string>/lib/two.jpg</string></dict>
  <key>3</key><dict><key>Caption</key><string>no path</string></dict>
</dict></dict></plist>)";
}

TEST(PhotoLibraryTest, LocatesTheAlbumFile)
{
    struct Case {
        const char* name;
        // In each case the files are created below a fresh home folder.
        std::vector<std::string> files; // below home
        // When nothing is found, the default library folder is still reported while albumFile
        // stays empty.
        std::string libraryFolder;
        std::string albumFile; // below home, or empty
    } cases[] = {
        { "no library", { "Pictures/x.jpg" }, "Pictures/iPhoto Library", "" },
        { "usual place", { "Pictures/iPhoto Library/AlbumData.xml", "Pictures/A/AlbumData.xml" }, "Pictures/iPhoto Library", "Pictures/iPhoto Library/AlbumData.xml" },
        { "in a subfolder", { "Pictures/Old/Lib/AlbumData.xml" }, "Pictures/Old/Lib", "Pictures/Old/Lib/AlbumData.xml" },
        { "case matters", { "Pictures/Old/albumdata.xml" }, "Pictures/iPhoto Library", "" },
        { "too deep", { "Pictures/1/2/3/4/5/6/7/AlbumData.xml" }, "Pictures/iPhoto Library", "" },
    };
    // Across the cases the file is looked for below Pictures, only under its exact name and only
    // down to a limited depth. When both places hold one, the usual place wins over another
    // folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFolder home;
        for (const auto& f : c.files)
            writeText(home.file(f), "<plist/>");
        auto found = PhotoLibrary::locate(home.path());
        EXPECT_EQ(found.libraryFolder, c.libraryFolder);
        // A found album file is reported as an absolute path under home.
        EXPECT_EQ(found.albumFile, c.albumFile.empty() ? "" : home.file(c.albumFile));
    }
}

TEST(PhotoLibraryTest, SymbolicLinksAreNotFollowed)
{
    ModelFolder home;
    ModelFolder elsewhere;
    writeText(elsewhere.file("Lib/AlbumData.xml"), "<plist/>");
    home.folder("Pictures");
    // One link leads outside home and one loops back into Pictures; nothing is found through
    // either, and the loop must not make the search endless.
    fs::create_directory_symlink(elsewhere.path(), home.file("Pictures/link"));
    fs::create_directory_symlink(home.file("Pictures"), home.file("Pictures/loop"));
    EXPECT_EQ(PhotoLibrary::locate(home.path()).albumFile, "");
}

TEST(PhotoLibraryTest, ReadsAlbumsAndSkipsOnlyTheOneWithoutAName)
{
    ModelFolder dir;
    writeText(dir.file("AlbumData.xml"), albumFile(R"(
  <dict><key>AlbumName</key><string>Summer</string><key>KeyList</key><array><string>2</string><string>3</string><string>9</string><string>1</string></array></dict>
  <dict><key>KeyList</key><array><string>1</string></array></dict>
  <dict><key>AlbumName</key><string>Empty</string></dict>
  <dict><key>AlbumName</key><string>Summer</string><key>KeyList</key><array><string>1</string></array></dict>)"));
    auto albums = PhotoLibrary::readAlbums(dir.file("AlbumData.xml"));
    ASSERT_TRUE(albums) << albums.error().message;
    // Four album entries, one without AlbumName, leave three; the "Empty" entry with no KeyList is
    // kept.
    ASSERT_EQ(albums->size(), 3u);
    EXPECT_EQ((*albums)[0].name, "Summer");
    // Keys are taken in KeyList order 2, 3, 9, 1: key 3 has no path and key 9 is not in the master
    // list, so both drop out and the result is two then one.
    EXPECT_EQ((*albums)[0].imagePaths, (std::vector<std::string> { "/lib/two.jpg", "/lib/one.jpg" }));
    EXPECT_EQ((*albums)[1].name, "Empty");
    EXPECT_TRUE((*albums)[1].imagePaths.empty());
    // Two albums of one name stay two albums.
    EXPECT_EQ((*albums)[2].imagePaths, std::vector<std::string> { "/lib/one.jpg" });

    writeText(dir.file("broken.xml"), "<plist><dict><key>");
    // Malformed XML and a missing file both give an error value rather than an empty album list.
    EXPECT_FALSE(PhotoLibrary::readAlbums(dir.file("broken.xml")));
    EXPECT_FALSE(PhotoLibrary::readAlbums(dir.file("missing.xml")));
}

// Reads the peak resident set size in kilobytes from the Linux process status file, or -1 if the
// line is missing.
long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Any file in ~/Pictures may be named AlbumData.xml: a hostile one is an
// error saying it cannot be read (the outline then leaves the library out),
// never a crash, and a huge one is refused from its size before it is read.
TEST(PhotoLibraryTest, HostileAlbumFilesAreRefusedWithinTheirCeiling)
{
    ModelFolder dir;
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    const Case cases[] {
        { "nesting behind closings in a comment", [](const std::string& path) {
             writeText(path, albumFile(test::nestingBehindAComment()));
         } },
        { "nesting never closed", [](const std::string& path) {
             // 300000 dictionaries opened and never closed, to test how deep nesting is handled.
             writeText(path, albumFile(test::repeated("<dict><key>k</key>", 300000)));
         } },
        { "700 MB", [](const std::string& path) {
             writeText(path, albumFile(""));
             // Pads the file to 700 MiB (700 << 20 bytes) so it can be refused from its size
             // before any reading.
             std::filesystem::resize_file(path, 700ull << 20);
         } },
        { "not a property list", [](const std::string& path) { writeText(path, "\x89PNG\r\n"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + ".xml");
        c.make(path);
        // The peak only ever rises, so the difference after the read is how far the read pushed
        // it.
        long before = peakResidentKilobytes();
        auto albums = PhotoLibrary::readAlbums(path);
        ASSERT_FALSE(albums);
        // Each case must fail with a message containing "cannot be read", whatever the cause.
        EXPECT_NE(albums.error().message.find("cannot be read"), std::string::npos) << albums.error().message;
        // The generator's own text is the largest thing held: 64 MB.
        EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024);
        // Removes each file right after its case so the large one does not stay on disk.
        std::filesystem::remove(path);
    }
}

TEST(AddedFolders, LifeCycle)
{
    ModelFolder dir;
    std::string path = dir.file("data/montrelle/filefolder.xml"); // parents don't exist yet

    AddedFoldersFile first(path);
    // open creates the missing parent folders and an empty document, and reports no paths.
    ASSERT_TRUE(first.open());
    EXPECT_TRUE(first.paths().empty());
    EXPECT_EQ(readText(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml version=\"1\"></xmeml>\n");

    // An open-panel choice of A, B, C is added last to first.
    for (const char* folder : { "/p/C", "/p/B", "/p/A", "/p/A" })
        ASSERT_TRUE(first.appendPath(folder));
    // Markup characters and trailing spaces must survive; on disk they are escaped as &amp;, &lt;
    // and &gt;.
    ASSERT_TRUE(first.appendPath("/p/R&D <new>  "));

    AddedFoldersFile second(path);
    ASSERT_TRUE(second.open());
    EXPECT_EQ(second.paths(), (std::vector<std::string> { "/p/C", "/p/B", "/p/A", "/p/A", "/p/R&D <new>  " }));
    EXPECT_TRUE(second.notice().empty());
    // Only the first matching entry goes, and the file is rewritten at once; a path that is not
    // listed gives false.
    EXPECT_TRUE(second.removeFirstPath("/p/A"));
    EXPECT_FALSE(second.removeFirstPath("/p/Pictures"));
    EXPECT_EQ(readText(path),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml version=\"1\">\n\t<path>/p/C</path>\n\t<path>/p/B</path>\n"
        "\t<path>/p/A</path>\n\t<path>/p/R&amp;D &lt;new&gt;  </path>\n</xmeml>\n");
}

TEST(AddedFolders, FilesWrittenElsewhereAndDamagedFiles)
{
    struct Case {
        const char* name;
        std::string contents;
        std::vector<std::string> paths;
        bool damaged;
    } cases[] = {
        { "empty file", "", {}, false },
        { "other tools' layout", "<?xml version=\"1.0\"?>\n<xmeml version=\"1\"><path>/a&#x20;</path><other>x</other>\n  <path>/b</path></xmeml>", { "/a ", "/b" }, false },
        { "cut short", "<?xml version=\"1.0\"?><xmeml version=\"1\"><path>/a</path><path>/b</pa", { "/a" }, true },
        // As an earlier version wrote a name it could not carry: the names
        // that read stay, and none the reader had to repair.
        { "raw control byte", "<?xml version=\"1.0\"?><xmeml version=\"1\"><path>/a</path><path>/b\x01</path><path>/c</path></xmeml>", { "/a", "/c" }, true },
        { "raw invalid UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xmeml version=\"1\"><path>/a</path><path>/b\xFF</path></xmeml>", { "/a" }, true },
        { "not ours", "<?xml version=\"1.0\"?><plist/>", {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFolder dir;
        std::string path = dir.file("filefolder.xml");
        writeText(path, c.contents);
        AddedFoldersFile file(path);
        ASSERT_TRUE(file.open());
        EXPECT_EQ(file.paths(), c.paths);
        // A notice is set exactly when the file was damaged.
        EXPECT_EQ(!file.notice().empty(), c.damaged);
        if (c.damaged) {
            // The folders kept are in the file again.
            AddedFoldersFile reread(path);
            ASSERT_TRUE(reread.open());
            EXPECT_EQ(reread.paths(), c.paths);
        }
        EXPECT_EQ(fs::exists(path + ".damaged"), c.damaged);
        if (c.damaged) {
            // The .damaged copy holds the original bytes unchanged.
            EXPECT_EQ(readText(path + ".damaged"), c.contents);
        }
        // Whatever it was, the list can be kept again.
        ASSERT_TRUE(file.appendPath("/new"));
        AddedFoldersFile again(path);
        ASSERT_TRUE(again.open());
        EXPECT_EQ(again.paths().back(), "/new");
        EXPECT_TRUE(again.notice().empty());
    }
}
// A folder name may hold any byte but '/' and NUL; each must come back as
// it went, and one odd name must not cost the others.
TEST(AddedFolders, EveryNameTheFileSystemAllowsReadsBackExactly)
{
    const std::vector<std::string> names = {
        "/p/start\x01end",
        std::string("/p/latin1-\xE9t\xE9"), // invalid UTF-8
        "/p/bad-tail\xC3",
        "/p/line\rreturn",
        "/p/crlf\r\nand-lf\nand-tab\t",
        "/p/R&D <new> ]]> &amp;",
        "/p/  spaced  ",
        "/p/\x7F\x1B[31m",
        "/p/caf\xC3\xA9 \xF0\x9F\x93\xB7", // valid UTF-8, kept as text
        "/p/nonchar-\xEF\xBF\xBE",
        "/p/ordinary",
        "   ",
        "",
    };
    ModelFolder dir;
    std::string path = dir.file("filefolder.xml");
    {
        AddedFoldersFile file(path);
        ASSERT_TRUE(file.open());
        for (const auto& name : names)
            ASSERT_TRUE(file.appendPath(name));
    }
    AddedFoldersFile again(path);
    ASSERT_TRUE(again.open());
    // Every odd name must read back without a notice or a .damaged copy, and in its own place in
    // the list.
    EXPECT_TRUE(again.notice().empty()) << again.notice();
    ASSERT_EQ(again.paths().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(again.paths()[i], names[i]) << "entry " << i;
    EXPECT_FALSE(fs::exists(path + ".damaged"));
    // Names XML holds as they are stay readable text in the file.
    std::string text = readText(path);
    EXPECT_NE(text.find("<path>/p/ordinary</path>"), std::string::npos);
    EXPECT_NE(text.find("<path>/p/caf\xC3\xA9 \xF0\x9F\x93\xB7</path>"), std::string::npos);
    // CR is stored as a character reference because XML readers turn raw CR into LF, which would
    // change the name.
    EXPECT_NE(text.find("<path>/p/line&#13;return</path>"), std::string::npos);
}

}
}
