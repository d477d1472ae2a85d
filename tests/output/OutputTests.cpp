/*
 * Tests the output layer apart from any window. saveImage3 picks the file format from nFormat
 * rather than from the file name. It rejects bad targets and leaves no file behind, and its JPEG
 * quality reaches the written tables. layOnBackdrop flattens premultiplied pixels onto the
 * backdrop colour. SAVEMODEL selects and remembers an export road. Scratch images go to a folder
 * only the user may use. The mail hand-off passes its command to a launcher and answers through a
 * callback, and the sharing hand-off passes a path to a registered destination. Fixtures that
 * change process-wide state undo it in TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "canvas/AssetCollectionView.h"
#include "output/ExportDispatch.h"
#include "output/ImageFileWriter.h"
#include "output/MailHandOff.h"
#include "output/ScratchImage.h"
#include "output/SharingHandOff.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Paths.h"
#include "support/PlantedPaths.h"
#include "platform/graphics/Bitmap.h"
#include "support/EventPump.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;

namespace {

// Reads the whole file. A missing file gives an empty vector, so a following startsWith check
// fails instead of throwing.
std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Every pixel takes the same packed value, for example 0xFF336699 for an opaque colour.
Bitmap solid(int width, int height, uint32_t argb)
{
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.mutableRow(y)[x] = argb;
    return bitmap;
}

// A shorter byte run never matches, so an empty file fails every signature.
bool startsWith(const std::vector<uint8_t>& bytes, std::vector<uint8_t> magic)
{
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The first entry of the first quantisation table (DQT) of a JPEG stream.
std::optional<int> firstQuantisationEntry(const std::vector<uint8_t>& bytes)
{
    // The walk starts at 2, past the start-of-image marker. The bound i + 5 < size keeps the read
    // at i + 5 in range.
    for (size_t i = 2; i + 5 < bytes.size();) {
        // A byte other than 0xFF where a marker should be ends the walk with no answer.
        if (bytes[i] != 0xFF)
            return std::nullopt;
        uint8_t marker = bytes[i + 1];
        // The length is big-endian and counts its own two bytes. For example, 0x00 0x43 is 67, so
        // the next marker is at i + 69.
        size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        // Byte i + 4 holds the table's precision and id, so i + 5 is its first entry.
        if (marker == 0xDB)
            return bytes[i + 5];
        i += 2 + length;
    }
    return std::nullopt;
}

// The signatures are compared with each written file's first bytes, so the test judges the content
// and not the name.
const std::vector<uint8_t> kJpegMagic { 0xFF, 0xD8, 0xFF };
const std::vector<uint8_t> kPngMagic { 0x89, 'P', 'N', 'G' };
const std::vector<uint8_t> kTiffMagic { 'I', 'I', 42, 0 };

}

TEST(ImageFileWriter, FormatFollowsTheChoiceWhateverTheExtension)
{
    struct Case {
        int nFormat;
        const char* fileName;
        const std::vector<uint8_t>& magic;
        const char* extension;
    };
    // nFormat values 7 and −1 fall back to PNG. The last two cases show that a file's extension
    // never overrides the chosen format.
    const Case cases[] = {
        { 0, "page.jpg", kJpegMagic, "jpg" },
        { 1, "page.tiff", kTiffMagic, "tiff" },
        { 2, "page.png", kPngMagic, "png" },
        { 7, "page.png", kPngMagic, "png" },
        { -1, "page.png", kPngMagic, "png" },
        { 2, "Untitled.jpg", kPngMagic, "png" },
        { 0, "Untitled.tiff", kJpegMagic, "jpg" },
    };
    test::TemporaryFolder folder { "montrelle-output" };
    Bitmap page = solid(40, 30, 0xFF336699);
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.nFormat) + " " + test.fileName);
        std::string path = folder.path() + "/" + test.fileName;
        // The options are {nFormat, quality}; the quality only matters for JPEG.
        ASSERT_FALSE(saveImage3(page, path, { test.nFormat, 0.5f }).isError());
        EXPECT_TRUE(startsWith(readBytes(path), test.magic));
        EXPECT_STREQ(requiredExtension(test.nFormat), test.extension);
    }
}

// The backdrop is AssetCollectionView::backdropColor(), here B (each
// channel 0…255); a premultiplied pixel keeps its colour and gains B by
// what its alpha leaves, rounded: c + (B × (255 − a) + 127) / 255.
TEST(ImageFileWriter, PagesAreLaidOnTheBackdropByWhatTheirAlphaLeaves)
{
    Color backdrop = AssetCollectionView::backdropColor();
    auto channel = [](double v) { return uint32_t(std::lround(v * 255)); };
    const uint32_t b[3] = { channel(backdrop.red()), channel(backdrop.green()), channel(backdrop.blue()) };
    // Mirrors the formula above for each channel and caps it at 255. With a channel of 255 in the
    // backdrop, a red of 0x80 at alpha 0x80 gains (255 × 127 + 127) / 255 = 127, which gives 255.
    auto laid = [&](uint32_t pixel) {
        uint32_t a = pixel >> 24, out = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            int shift = 16 - 8 * c;
            // The cap matters for colour with little alpha. 0x40 plus a full 255 would be 319, so
            // it stays at 255.
            out |= std::min<uint32_t>(255, ((pixel >> shift) & 0xFF) + (b[c] * (255 - a) + 127) / 255) << shift;
        }
        return out;
    };
    struct Case {
        const char* what;
        uint32_t pixel;
        uint32_t expected;
    };
    const Case cases[] = {
        { "nothing drawn: the backdrop itself", 0x00000000u, 0xFF000000u | b[0] << 16 | b[1] << 8 | b[2] },
        { "opaque: unchanged", 0xFF102030u, 0xFF102030u },
        { "half see-through red", 0x80800000u, laid(0x80800000u) },
        { "no alpha but some colour, as an additive blend leaves", 0x00402010u, laid(0x00402010u) },
        { "a breath of alpha", 0x01010101u, laid(0x01010101u) },
    };
    // Runs of three of each case, every case after every other one and
    // first in a row, so that no pixel takes what the one before it got.
    constexpr int kWidth = 37;
    const size_t n = std::size(cases);
    // Each row shifts the case sequence by one, and each case covers three columns. For example, x
    // 4 on row 1 gives (1 + 1) % 5 = 2.
    auto caseAt = [&](int x, int y) -> const Case& { return cases[(size_t(y) + size_t(x / 3)) % n]; };
    // Tall enough to be laid in parts on several cores, the runs going on
    // across the parts' edges.
    Bitmap page(kWidth, int(n) * 131);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < kWidth; ++x)
            page.mutableRow(y)[x] = caseAt(x, y).pixel;
    // The copy must keep the original pixels after the page is laid; the check at the end of each
    // row reads it.
    Bitmap kept = page;
    layOnBackdrop(page);
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Case& expected = caseAt(x, y);
            EXPECT_EQ(page.row(y)[x], expected.expected) << expected.what << " at " << x << ", " << y;
            EXPECT_EQ(kept.row(y)[x], expected.pixel) << "the copy shared before is not laid, at " << x << ", " << y;
        }
    }

    // An opaque page with one see-through pixel a row, in every place a
    // row has (each place of a run looked at whole, and the row's end past
    // the last whole run), and rows with none: only that pixel changes.
    constexpr int kWide = 71;
    // The diagonal x == y puts the see-through pixel at every column of the first 71 rows, and the
    // last three rows have none. Opaque pixels store x and y in green and blue, so any misplaced
    // write shows up.
    Bitmap opaque(kWide, kWide + 3);
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < kWide; ++x)
            opaque.mutableRow(y)[x] = x == y ? 0x80800000u : 0xFF000000u | uint32_t(x) << 8 | uint32_t(y);
    layOnBackdrop(opaque);
    for (int y = 0; y < opaque.height(); ++y) {
        for (int x = 0; x < kWide; ++x) {
            uint32_t expected = x == y ? laid(0x80800000u) : 0xFF000000u | uint32_t(x) << 8 | uint32_t(y);
            // ASSERT stops at the first mismatch instead of reporting thousands of them.
            ASSERT_EQ(opaque.row(y)[x], expected) << "at " << x << ", " << y;
        }
    }
}

TEST(ImageFileWriter, JpegQualityReachesTheQuantisationTables)
{
    // libjpeg scales its standard luminance table (first entry 16) by the
    // quality: 50 keeps it, 90 divides it by five.
    struct Case {
        float quality;
        int firstEntry;
    };
    // At 0.9, 16 × 20 / 100 gives 3. At 1.0 the scale is zero, and entries are raised to the
    // minimum of 1.
    const Case cases[] = { { 0.5f, 16 }, { 0.9f, 3 }, { 1.0f, 1 } };
    test::TemporaryFolder folder { "montrelle-output" };
    Bitmap page = solid(64, 64, 0xFF808080);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.quality);
        std::string path = folder.path() + "/q.jpg";
        ASSERT_FALSE(saveImage3(page, path, { 0, test.quality }).isError());
        EXPECT_EQ(firstQuantisationEntry(readBytes(path)), test.firstEntry);
    }
}

TEST(ImageFileWriter, FailedWritesAreReportedAndLeaveNoFile)
{
    test::TemporaryFolder folder { "montrelle-output" };
    // With only read and execute left, no new entry can be made inside the folder.
    std::filesystem::create_directory(folder.path() + "/locked");
    std::filesystem::permissions(
        folder.path() + "/locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        const char* what;
        Bitmap image;
        std::string path;
    };
    // The zero-sized and 100 000 × 100 000 bitmaps both count as no image, and so does every case
    // that fails.
    std::vector<Case> cases {
        { "missing folder", solid(8, 8, 0xFF000000), folder.path() + "/missing/page.jpg" },
        { "no image (zero-sized page)", Bitmap(0, 0), folder.path() + "/empty.jpg" },
        { "no image (huge page)", Bitmap(100'000, 100'000), folder.path() + "/huge.tiff" },
    };
    // Root writes into read-only folders all the same.
    if (geteuid() != 0)
        cases.push_back({ "read-only folder", solid(8, 8, 0xFF000000), folder.path() + "/locked/page.png" });
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Each bad target is tried in all three formats, since each format has its own writer.
        for (int nFormat : { 0, 1, 2 }) {
            auto written = saveImage3(test.image, test.path, { nFormat, 0.9f });
            ASSERT_TRUE(written.isError());
            EXPECT_FALSE(written.error().message.empty());
            // A failed write must not leave a partial file at the path.
            EXPECT_FALSE(std::filesystem::exists(test.path));
        }
    }
    // Gives the owner write access back; without it, entries cannot be removed from the locked
    // folder.
    std::filesystem::permissions(folder.path() + "/locked", std::filesystem::perms::owner_all);
}

namespace {

// Unlike the sheet tests' recorder, this one only records names and has no sheet to watch.
struct RecordingRoads : ExportRoads {
    std::vector<std::string> taken;
    void saveToDisk() override { taken.push_back("disk"); }
    void senderToPrint() override { taken.push_back("print"); }
    void senderToEmail() override { taken.push_back("email"); }
    void senderToFlickr() override { taken.push_back("flickr"); }
    void senderToFacebook() override { taken.push_back("facebook"); }
};

}

TEST(ExportDispatch, SaveModelPicksTheRoadAndUnknownValuesDoNothing)
{
    test::TemporaryFolder folder { "montrelle-output" };
    UserDefaults defaults(folder.path());
    struct Case {
        int64_t saveModel;
        std::vector<std::string> taken;
    };
    // Values 0 to 4 pick the roads in this order; any other value, negative ones included, takes
    // no road.
    const Case cases[] = {
        { 0, { "disk" } },
        { 1, { "print" } },
        { 2, { "email" } },
        { 3, { "flickr" } },
        { 4, { "facebook" } },
        { 5, {} },
        { 7, {} },
        { -1, {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.saveModel);
        defaults.setInteger(test.saveModel, userdefault::SAVEMODEL.name);
        // A new recorder for each case, so taken holds only what this value triggered.
        RecordingRoads roads;
        beginExport(roads, defaults);
        EXPECT_EQ(roads.taken, test.taken);
    }
}

TEST(ExportDispatch, ChoosingARoadRemembersItAcrossRuns)
{
    test::TemporaryFolder folder { "montrelle-output" };
    {
        UserDefaults defaults(folder.path());
        RecordingRoads roads;
        chooseExportRoad(ExportRoad::Facebook, roads, defaults);
        chooseExportRoad(ExportRoad::Print, roads, defaults);
        EXPECT_EQ(roads.taken, (std::vector<std::string> { "facebook", "print" }));
    }
    UserDefaults reopened(folder.path());
    RecordingRoads roads;
    beginExport(roads, reopened);
    EXPECT_EQ(roads.taken, std::vector<std::string> { "print" });
}

class ScratchImageTest : public ::testing::Test {
protected:
    test::TemporaryFolder root { "montrelle-output" };
    // Paths point at the temporary root for each test, and TearDown clears the root again.
    void SetUp() override { Paths::setTestRoot(root.path()); }
    void TearDown() override { Paths::setTestRoot({}); }
};

TEST_F(ScratchImageTest, NameFollowsTheContent)
{
    struct Case {
        int nFormat;
        const char* fileName;
        const std::vector<uint8_t>& magic;
    };
    const Case cases[] = {
        { 0, "Untitled.jpg", kJpegMagic },
        { 1, "Untitled.tiff", kTiffMagic },
        { 2, "Untitled.png", kPngMagic },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fileName);
        auto path = writeScratchImage(solid(16, 16, 0xFFFF0000), { test.nFormat, 0.9f });
        ASSERT_FALSE(path.isError()) << path.error().message;
        // Each format writes its own fixed name in the scratch folder, whatever file was written
        // there before.
        EXPECT_EQ(*path, Paths::scratch() + "/" + test.fileName);
        EXPECT_EQ(std::filesystem::path(*path).parent_path().filename(), "tempimage");
        EXPECT_TRUE(startsWith(readBytes(*path), test.magic));
    }
}

TEST_F(ScratchImageTest, TheFolderIsTheUsersAloneAndAnOpenOneIsMadeAgainClosed)
{
    auto modeOf = [](const std::string& path) { return test::PathSnapshot::of(path).mode; };
    ASSERT_FALSE(writeScratchImage(solid(16, 16, 0xFFFF0000), {}).isError());
    EXPECT_EQ(modeOf(Paths::scratch()), 0700u);
    EXPECT_EQ(modeOf(Paths::applicationSupport()), 0700u);

    // As an earlier version left it: open to others to read.
    ::chmod(Paths::scratch().c_str(), 0755);
    auto path = writeScratchImage(solid(16, 16, 0xFF00FF00), { 2, 1.0f });
    ASSERT_FALSE(path.isError()) << path.error().message;
    EXPECT_EQ(modeOf(Paths::scratch()), 0700u);
    EXPECT_FALSE(std::filesystem::exists(Paths::scratch() + "/Untitled.jpg")) << "the old image stayed open to others";
}

// Something at the folder's name that is not the user's alone (a file, a
// link, another user's folder): the export says so, naming the folder, and
// neither it nor what a link points at is changed.
TEST_F(ScratchImageTest, WhatIsInTheWayOfTheFolderIsReportedAndLeftAlone)
{
    std::filesystem::path scratch = Paths::scratch();
    // The victim lies outside the scratch folder and is handed to each planter as a target.
    std::filesystem::path victim = root.file("public_html");
    std::filesystem::create_directories(scratch.parent_path());
    std::vector<test::PlantedThing> things = test::plantedThings();
    // An own folder with mode 0777 is added to the shared list; writing through it must be refused
    // as open to others.
    things.push_back({ "a folder of the user's that anyone may write in",
        [](const std::filesystem::path& spot, const std::filesystem::path&) {
            test::makeVictimFolder(spot, 0777);
            return true;
        },
        FileSystem::kOpenToOthers });
    // Each planted thing sits at the scratch path. Every export must fail, and its message must
    // name that path.
    test::forEachPlanted(things, scratch, victim, [&](const test::PlantedThing&) {
        auto path = writeScratchImage(solid(16, 16, 0xFFFF0000), {});
        ASSERT_TRUE(path.isError());
        EXPECT_NE(path.error().message.find(scratch.string()), std::string::npos) << path.error().message;
    });
}

class MailHandOffTest : public ::testing::Test {
protected:
    std::vector<std::vector<std::string>> commands;
    int status = 0;
    void SetUp() override
    {
        // The launcher records the command and calls finished at once with status, so open answers
        // synchronously, which the helper below relies on.
        MailHandOff::setLauncher([this](const std::vector<std::string>& command, MailHandOff::Finished finished) {
            commands.push_back(command);
            finished(status);
        });
    }
    void TearDown() override { MailHandOff::setLauncher({}); }

    std::optional<ErrorOr<void>> open(const std::string& path)
    {
        std::optional<ErrorOr<void>> answer;
        MailHandOff::open(path, [&](ErrorOr<void> opened) { answer = std::move(opened); });
        // Stays empty if the callback was not called before open returned.
        return answer;
    }
};

TEST_F(MailHandOffTest, OpensAMessageWithSubjectBodyAndAttachmentButNoPlaceholderAddresses)
{
    auto opened = open("/tmp/page one.jpg");
    ASSERT_TRUE(opened.has_value());
    ASSERT_FALSE(opened->isError());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0],
        (std::vector<std::string> { "xdg-email", "--utf8", "--subject", "Best Wishes for You!", "--body",
            "\n\nMade with Montrelle\n\n", "--attach", "/tmp/page one.jpg" }));
    // No argument may carry a "type " placeholder for a recipient.
    for (const auto& argument : commands[0])
        EXPECT_EQ(argument.find("type "), std::string::npos) << argument;
}

TEST_F(MailHandOffTest, FailuresAreReported)
{
    // The not-started code and nonzero exits are all reported, each naming the program.
    for (int failure : { MailHandOff::kNotStarted, 1, 3 }) {
        SCOPED_TRACE(failure);
        status = failure;
        auto opened = open("/tmp/page.jpg");
        ASSERT_TRUE(opened.has_value());
        ASSERT_TRUE(opened->isError());
        EXPECT_NE(opened->error().message.find("xdg-email"), std::string::npos);
    }
}

// The real program, played by a script on PATH that takes its time to
// answer: open returns while it still runs, and its answer arrives through
// the event loop once it ends.
class MailProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The PATH is saved here and restored in TearDown, since SetUp replaces it with the test
        // folder.
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The script marks that it has started and polls for the answer file up to 600 times at
        // 0.05 s, about 30 s. It then exits with the number in that file.
        std::ofstream(m_folder.file("xdg-email")) << "#!/bin/sh\n"
                                                     "PATH=/usr/bin:/bin\n"
                                                     "touch '" << m_folder.file("started") << "'\n"
                                                     "i=0\n"
                                                     "while [ ! -e '" << m_folder.file("answer") << "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                                     "exit $(cat '" << m_folder.file("answer") << "')\n";
        ::chmod(m_folder.file("xdg-email").c_str(), 0755);
        ::setenv("PATH", m_folder.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_path.c_str(), 1); }

    test::TemporaryFolder m_folder { "montrelle-mail" };
    std::string m_path;
};

TEST_F(MailProgramTest, OpenReturnsBeforeTheMailProgramAnswersAndItsAnswerComesLater)
{
    std::optional<ErrorOr<void>> answer;
    MailHandOff::open("/tmp/page.jpg", [&](ErrorOr<void> opened) { answer = std::move(opened); });
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return std::filesystem::exists(m_folder.file("started")); }, std::chrono::seconds(20)));
    EXPECT_FALSE(answer.has_value()) << "answered before the program did";

    // Whole before the script can see it.
    std::ofstream(m_folder.file("answer.new")) << "3";
    // A rename within one folder is atomic, so the script never reads an empty answer.
    std::filesystem::rename(m_folder.file("answer.new"), m_folder.file("answer"));
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(answer->isError());
    // Exit status 3 is reported as no mail program being present.
    EXPECT_NE(answer->error().message.find("No mail program"), std::string::npos) << answer->error().message;

    // No program of that name at all: said as well, through the loop.
    ::setenv("PATH", m_folder.file("nowhere").c_str(), 1);
    answer.reset();
    MailHandOff::open("/tmp/page.jpg", [&](ErrorOr<void> opened) { answer = std::move(opened); });
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(answer->isError());
    EXPECT_NE(answer->error().message.find("could not be started"), std::string::npos) << answer->error().message;
}

namespace {
struct RecordingDestination : SharingDestination {
    std::vector<std::string> calls;
    void setImagePath(const std::string& path) override { calls.push_back("path " + path); }
    void show(QWidget*) override { calls.push_back("show"); }
};
}

TEST(SharingHandOff, GivesThePathBeforeShowingAndSaysWhenNoWindowIsThere)
{
    // No destination is registered for this service, so the error names both the service and the
    // path.
    auto missing = handToSharing(SharingService::Flickr, "/tmp/Untitled.tiff");
    ASSERT_TRUE(missing.isError());
    EXPECT_NE(missing.error().message.find("Flickr"), std::string::npos);
    EXPECT_NE(missing.error().message.find("/tmp/Untitled.tiff"), std::string::npos);

    auto facebook = std::make_shared<RecordingDestination>();
    registerSharingDestination(SharingService::Facebook, facebook);
    ASSERT_FALSE(handToSharing(SharingService::Facebook, "/tmp/Untitled.jpg").isError());
    // The path is set before show is called, so the destination has its image when it appears.
    EXPECT_EQ(facebook->calls, (std::vector<std::string> { "path /tmp/Untitled.jpg", "show" }));
    EXPECT_TRUE(handToSharing(SharingService::Flickr, "/tmp/Untitled.tiff").isError());
    // Unregistering keeps later tests from finding this destination.
    registerSharingDestination(SharingService::Facebook, nullptr);
}
