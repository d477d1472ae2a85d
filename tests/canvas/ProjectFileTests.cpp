/*
 * Tests the collage project file's round trip, its reading of files built outside this code, and
 * its refusals. Sample records are written with ProjectFile::writeRecords and read back with
 * readRecords; every field must return, except three doubles that come back narrowed to float.
 * Python scripts check the written layout and build a file that must open. readFromPath clears a
 * killed save's temporary only when the project opens. Damaged variants come from taking the
 * written root dictionary apart, and each must be refused with a message free of the file's inner
 * names.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/ProjectFile.h"
#include "platform/core/FileSystem.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/PropertyList.h"
#include "support/ChildProcess.h"
#include "support/HostileArchives.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

// The rotation has more digits than a float keeps, so the round trip shows the narrowing to 32
// bits.
NodeViewProperty photoItem()
{
    NodeViewProperty p;
    p.setImgfile("/home/ann/Pictures/beach.jpg");
    p.setNvpRect({ 10.25, 20, 300, 200 });
    p.setNvpRotation(12.345678901234);
    p.setNvpimgRect({ -5, -6, 310.5, 212 });
    p.setNvpimgRotation(-0.1);
    return p;
}

// The string mixes characters outside ASCII with ones that XML must escape, so the writer and
// reader both have to carry them through unchanged.
NodeViewProperty textItem()
{
    NodeViewProperty t;
    t.setIsText(true);
    t.setTextstring("Hello, «collage» & <friends>");
    t.setFontname("Helvetica-Bold");
    t.setNfontSize(36);
    t.setTextAlignModel(2);
    t.setTextcolor(Color::rgb(0.5, 0.25, 1));
    t.setTextshadowcolor(Color::gray(0.2, 0.5));
    t.setTsblur(0.3);
    t.setIsShadow(true);
    t.setOffsetpt({ 2, -3.5 });
    t.setNvpRect({ 400, 50, 220, 80 });
    t.setNvpRotation(1e-3);
    return t;
}

// The colours are given as rgb, gray and cmyk, so each colour space passes through the page
// record.
CreatingCardProperty pageRecord()
{
    CreatingCardProperty c;
    c.setNvpRect({ 100, 150, 1280, 800 });
    c.setNtype(4);
    c.setPagesize({ 1600.7, 1200.2 });
    c.setNrow(3);
    c.setNcol(4);
    c.setNplace(12);
    c.setPadrect({ 5, 6, 7, 8 });
    c.setNtotal(2);
    c.setIsTransparence(true);
    c.setIsGradient(true);
    c.setIsLinear(true);
    c.setFangle(45.5f);
    c.setIsBackGroundImage(true);
    c.setBackgroundColor(Color::rgb(1, 1, 1, 0.5));
    c.setGradientColorb(Color::gray(0.25));
    c.setGradientColore(Color::cmyk(0, 1, 1, 0));
    c.setStrBackgroundImage("/usr/share/backgrounds/paper.png");
    c.setIsBorder(true);
    c.setIsShadow(true);
    c.setOffsetval({ 4, -4 });
    c.setBlur(3.5f);
    c.setNOpacity(0.6f);
    c.setNbordwidth(2.5f);
    c.setShadowcolor(Color::rgb(0, 0, 0));
    c.setIsHorizontal(true);
    return c;
}

// What a record reads back as: the three doubles the file keeps as floats.
NodeViewProperty narrowed(NodeViewProperty p)
{
    // These are the only fields narrowed: every other double in the record, such as a rect holding
    // 1e300, must return exactly.
    p.setNvpRotation(double(float(p.nvpRotation())));
    p.setNvpimgRotation(double(float(p.nvpimgRotation())));
    p.setTsblur(double(float(p.tsblur())));
    return p;
}

std::string dataFile(const char* name)
{
    // Reads from the source tree, not the build tree, so the Python scripts need no copying.
    return (fs::path(MONTRELLE_SOURCE_DIR) / "tests" / "canvas" / "data" / name).string();
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return { s.begin(), s.end() };
}

// Runs a command and hands back what it printed.
std::string run(const std::string& command)
{
    // Folding stderr into the output makes an exact comparison fail on any warning or traceback as
    // well as on a wrong answer.
    return test::runShell(command + " 2>&1").output;
}

class ProjectFileTest : public ::testing::Test {
protected:
    // Stops the test before it touches the disk if no temporary folder was made.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }

    // Declared before folder so that it is built first; folder's initialiser reads its path.
    test::TemporaryFolder m_folder { "montrelle-project" };
    fs::path folder = m_folder.fsPath();
};

std::vector<uint8_t> projectBytes(const std::vector<NodeViewProperty>& nodes, const CreatingCardProperty& page)
{
    auto bytes = ProjectFile::writeRecords(nodes, page);
    MONTRELLE_ASSERT(!bytes.isError(), "writing a project");
    return bytes.releaseValue();
}

// The written file's root dictionary, to take apart for damaged variants.
PropertyList::Dictionary projectRoot()
{
    // Two items and a page, so that removing or replacing any one key still leaves the others in
    // place.
    auto plist = PropertyList::read(projectBytes({ photoItem(), textItem() }, pageRecord()));
    return plist.releaseValue().dictionary();
}

std::vector<uint8_t> bytesOf(PropertyList::Dictionary root)
{
    // Written as an XML plist, which the damaged cases below edit as plain text.
    return PropertyList(std::move(root)).write(PropertyList::Format::XML).releaseValue();
}

}

TEST(SavedRecords, EveryFieldComesBackTheThreeRotationsAndStrengthAsFloats)
{
    NodeViewProperty extremes;
    // 1e300 is far beyond float range, so it comes back equal only because rects keep full
    // precision.
    extremes.setNvpRect({ -1e9, 1e-9, 1e300, 0 });
    extremes.setNfontSize(INT32_MIN);
    extremes.setTextAlignModel(INT32_MAX);
    // One third and the near-360 rotation are not exact in float, so the narrowed copy differs
    // from the value that was set.
    extremes.setTsblur(1.0 / 3);
    extremes.setNvpimgRotation(-359.999999999);
    extremes.setTextstring("");
    struct Case {
        const char* name;
        std::vector<NodeViewProperty> nodes;
        CreatingCardProperty page;
    };
    // Covers an empty item list with a new page, a new empty item, and limit values in ints and
    // doubles.
    std::vector<Case> cases {
        { "photo and text items", { photoItem(), textItem() }, pageRecord() },
        { "empty page, new records", {}, CreatingCardProperty {} },
        { "empty slot", { NodeViewProperty {} }, pageRecord() },
        { "extreme values", { extremes, photoItem() }, pageRecord() },
    };
    for (const auto& c : cases) {
        auto contents = ProjectFile::readRecords(projectBytes(c.nodes, c.page));
        ASSERT_FALSE(contents.isError()) << c.name << ": " << contents.error().fullDescription();
        ASSERT_EQ(contents->nodes.size(), c.nodes.size()) << c.name;
        for (size_t i = 0; i < c.nodes.size(); ++i)
            EXPECT_EQ(contents->nodes[i], narrowed(c.nodes[i])) << c.name << " item " << i;
        EXPECT_EQ(contents->page, c.page) << c.name;
    }
    auto back = ProjectFile::readRecords(projectBytes({ photoItem() }, pageRecord()));
    ASSERT_FALSE(back.isError());
    // Without this check, the comparison with narrowed() would also pass if the file kept full
    // doubles.
    EXPECT_NE(back->nodes[0].nvpRotation(), photoItem().nvpRotation()) << "stored to 32 bits only";
    EXPECT_EQ(back->nodes[0].nvpRotation(), double(12.345678901234f));
}

TEST_F(ProjectFileTest, PythonsPlistReaderSeesThePlatformsArchiveLayout)
{
    fs::path path = folder / "page.montrelle";
    // The project is written as a save writes it, then read by the script.
    ASSERT_FALSE(FileSystem::writeAtomically(path.string(), projectBytes({ textItem(), photoItem() }, pageRecord())).isError());
    // The script prints exactly "ok" only when the layout matches; anything else it prints makes
    // the comparison fail.
    EXPECT_EQ(run("python3 " + dataFile("check_project.py") + " " + path.string()), "ok\n");
}

// A save killed before its rename leaves its temporary beside the project;
// opening the project clears it, and a file that does not open leaves all
// as it was.
TEST_F(ProjectFileTest, OpeningAProjectClearsTheTemporariesOfItsKilledSaves)
{
    fs::path path = folder / "page.montrelle";
    // The temporary's name is the project's name behind a dot plus a suffix, so only this one
    // belongs to page.montrelle.
    fs::path killed = folder / ".page.montrelle.k1LLed";
    // It belongs to another project and must survive either way.
    fs::path other = folder / ".other.montrelle.k1LLed";
    // The damaged pass runs first: half the bytes fail to read, so its temporary stays; the whole
    // pass then opens and removes it.
    for (bool damaged : { true, false }) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        std::vector<uint8_t> bytes = projectBytes({ photoItem() }, pageRecord());
        if (damaged)
            bytes.resize(bytes.size() / 2);
        ASSERT_FALSE(FileSystem::writeAtomically(path.string(), bytes).isError());
        // Recreated on each pass, because the whole pass needs one to remove.
        std::ofstream(killed) << "half a project";
        std::ofstream(other) << "half of another";
        EXPECT_EQ(ProjectFile::readFromPath(path.string()).isError(), damaged);
        EXPECT_EQ(fs::exists(killed), damaged);
        EXPECT_TRUE(fs::exists(other));
    }
}

TEST_F(ProjectFileTest, AFileWrittenByTheOriginalPlatformOpens)
{
    fs::path path = folder / "original.montrelle";
    // The script prints nothing on success, so any output fails the test before the file is read.
    ASSERT_EQ(run("python3 " + dataFile("original_project.py") + " " + path.string()), "");
    auto contents = ProjectFile::readRecords(readFile(path));
    ASSERT_FALSE(contents.isError()) << contents.error().fullDescription();

    ASSERT_EQ(contents->nodes.size(), 2u);
    NodeViewProperty photo;
    photo.setNvpRotation(12.5);
    photo.setNvpRect({ 10, 20, 300, 200 });
    photo.setNvpimgRotation(-3.25);
    photo.setNvpimgRect({ -5, -6, 310, 212 });
    photo.setImgfile("/home/ann/Pictures/beach.jpg");
    EXPECT_EQ(contents->nodes[0], photo);

    NodeViewProperty text;
    text.setIsText(true);
    text.setIsShadow(true);
    text.setTextstring("Hello, collage");
    text.setFontname("Helvetica-Bold");
    text.setTsblur(0.75);
    text.setTextAlignModel(1);
    text.setNfontSize(36);
    text.setTextcolor(Color::rgb(0.5, 0.25, 1));
    text.setTextshadowcolor(Color::gray(0.2, 0.5));
    text.setOffsetpt({ 2, -3 });
    text.setNvpRect({ 400, 50, 220, 80 });
    // The script stores this rotation as a float, so the expected value is 0.1 narrowed, not 0.1.
    text.setNvpRotation(double(0.1f));
    text.setNvpimgRect({ 0, 0, 220, 80 });
    EXPECT_EQ(contents->nodes[1], text);

    // The page record is optional in the read result, and here it must be present.
    ASSERT_TRUE(contents->page);
    CreatingCardProperty page;
    page.setNvpRect({ 100, 150, 1280, 800 });
    page.setNtype(2);
    page.setPagesize({ 1600.7, 1200.2 });
    page.setNrow(3);
    page.setNcol(4);
    page.setNplace(12);
    page.setPadrect({ 5, 6, 7, 8 });
    page.setNtotal(2);
    page.setIsGradient(true);
    page.setIsLinear(true);
    page.setIsBorder(true);
    page.setIsShadow(true);
    page.setFangle(45.5f);
    page.setBlur(3);
    page.setNOpacity(0.6f);
    page.setNbordwidth(2.5f);
    page.setBackgroundColor(Color::rgb(0.5, 0.25, 1));
    page.setGradientColorb(Color::gray(0.5));
    page.setGradientColore(Color::cmyk(0, 1, 1, 0));
    page.setStrBackgroundImage("/usr/share/backgrounds/paper.png");
    page.setShadowcolor(Color::gray(0.2, 0.5));
    page.setOffsetval({ 4, -4 });
    EXPECT_EQ(*contents->page, page);
}

TEST(ProjectFile, AFileWithoutAPageRecordOpensWithoutOne)
{
    // A missing ccpNodes key and an empty archived array must both read as a project without a
    // page.
    for (bool emptyArray : { false, true }) {
        PropertyList::Dictionary root = projectRoot();
        if (emptyArray)
            root.set("ccpNodes", PropertyList(KeyedArchiver::archivedArray(std::vector<CreatingCardProperty> {}).releaseValue()));
        else
            root.remove("ccpNodes");
        auto contents = ProjectFile::readRecords(bytesOf(root));
        ASSERT_FALSE(contents.isError()) << contents.error().fullDescription();
        EXPECT_FALSE(contents->page);
        EXPECT_EQ(contents->nodes.size(), 2u);
    }
}

// The message is what the alert shows: it says in the user's words what
// could not be read and why, and names none of the file's inner keys and
// classes (those stay in the error beneath, for the log).
TEST(ProjectFile, DamagedOrForeignFilesAreRefusedSayingWhatIsWrong)
{
    // Returns the sample file with one root key set to the given value.
    auto with = [](const char* key, PropertyList value) {
        PropertyList::Dictionary root = projectRoot();
        root.set(key, std::move(value));
        return bytesOf(std::move(root));
    };
    auto nodesArchive = [] { return projectRoot().find("nvpNodes")->data(); };
    // Swaps the first occurrence of from in the raw archive bytes; if from is absent, find gives
    // npos and replace throws std::out_of_range.
    auto replaced = [](PropertyList::Data data, std::string_view from, std::string_view to) {
        std::string text(data.begin(), data.end());
        text.replace(text.find(from), from.size(), to);
        return PropertyList(PropertyList::Data(text.begin(), text.end()));
    };
    auto withItem = [&](NodeViewProperty item) {
        return with("nvpNodes", PropertyList(KeyedArchiver::archivedArray(std::vector<NodeViewProperty> { item }).releaseValue()));
    };
    NodeViewProperty longText = textItem();
    // One character over 1 MiB, just past the per-value ceiling.
    longText.setTextstring(std::string((1 << 20) + 1, 'a'));
    NodeViewProperty longPath = photoItem();
    longPath.setImgfile("/" + std::string(1 << 20, 'p'));
    auto truncated = nodesArchive();
    // Cutting seven bytes from the end leaves an archive that no longer parses.
    truncated.resize(truncated.size() - 7);
    std::string text = "just some text";
    // Prefixes shared by several expected messages; the rest of each message says what went wrong.
    const std::string items = "The collage's photo and text items could not be read: ";
    const std::string notReadable = "This is not a readable Montrelle project: ";
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string message;
    };
    std::vector<Case> cases {
        { "plain text", std::vector<uint8_t>(text.begin(), text.end()), "This file is not a Montrelle collage." },
        { "array root", PropertyList(PropertyList::Array {}).write(PropertyList::Format::XML).releaseValue(), notReadable + "it holds something other than a collage." },
        { "no item records", [] { auto r = projectRoot(); r.remove("nvpNodes"); return bytesOf(r); }(), notReadable + "it holds no items, not even an empty list of them." },
        { "item records as a string", with("nvpNodes", "archive"), items + "the file holds something else in their place." },
        { "truncated archive", with("nvpNodes", PropertyList(truncated)), items + "their part of the file is cut short or damaged." },
        { "unknown record class", with("nvpNodes", replaced(nodesArchive(), "NodeViewProperty", "NodeViewPropertX")), items + "the file holds records of another kind in their place." },
        { "item records where the page belongs", with("ccpNodes", PropertyList(nodesArchive())), "The collage's page settings could not be read: the file holds records of another kind in their place." },
        { "a key of another program", [] { auto r = projectRoot(); r.set("ccpNodez", PropertyList(PropertyList::Data {})); return bytesOf(r); }(), notReadable + "it holds \"ccpNodez\", which is not a project's entry." },
        { "a key that is not UTF-8", [] {
            // The writer refuses such a key, so the byte is flipped in the file.
            auto r = projectRoot();
            // A plain ASCII key of the same length, so the byte can be swapped in without changing
            // the file's size.
            r.set("ccpXodes", PropertyList(PropertyList::Data {}));
            auto bytes = bytesOf(r);
            std::string file(bytes.begin(), bytes.end());
            // The inserted byte turns the eight-byte key into invalid UTF-8 while keeping its
            // length.
            file.replace(file.find("ccpXodes"), 8, "ccp\xCEodes");
            return std::vector<uint8_t>(file.begin(), file.end()); }(),
            notReadable + "its contents are cut short or damaged." },
        { "page record with a NaN frame", with("ccpNodes", replaced(projectRoot().find("ccpNodes")->data(), "{{100, 150}, {1280, 800}}", "{{nan, 150}, {1280, 800}}")),
            "The collage's page settings could not be read: the file is damaged: a value is missing, of the wrong kind or out of range." },
        { "a text over the per-value ceiling", withItem(longText), "A text in this collage is too long to open: it takes more than 1 MB, and a text item holds at most 100000 characters." },
        { "a photo path over the per-value ceiling", withItem(longPath), items + "a picture's file name is longer than any a disk holds." },
        { "an archive referring to one record four million times", with("nvpNodes", PropertyList(test::sharedReferenceArchive(4'000'000))),
            items + "the file is damaged: it refers to its records far more often than a saved collage does." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto contents = ProjectFile::readRecords(c.file);
        ASSERT_TRUE(contents.isError());
        EXPECT_EQ(contents.error().message, c.message);
        // No message may contain a key, class or archive name from inside the file, whatever the
        // case.
        for (const char* inner : { "nvpNodes", "ccpNodes", "NodeViewProperty", "CreatingCardProperty", "textstring", "imgfile", "$objects", "archive" })
            EXPECT_EQ(contents.error().message.find(inner), std::string::npos) << inner;
    }
}
