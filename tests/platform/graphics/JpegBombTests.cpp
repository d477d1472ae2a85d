// Hostile JPEGs, made here from a few bytes each: pictures that declare far
// more than they hold, and files of endless scans. Each is refused with a
// word or read within the memory ceiling; decodes in flight together stay
// under it; and once decoding is stopped (the application ending), every
// decode ends at once.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include "platform/graphics/DecodeMemory.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"
#include "support/TemporaryFolder.h"
#include "LibjpegEncode.h"

using namespace montrelle;
using namespace std::chrono_literals;

namespace {

// A small progressive JPEG as libjpeg writes one: ten scans for colour,
// six for grey.
std::vector<uint8_t> progressive(int width, int height, int components)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(components));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 7) ^ (i >> 5));
    return fixtures::libjpegEncode(std::move(pixels), width, height, components, [](jpeg_compress_struct& cinfo) {
        jpeg_simple_progression(&cinfo);
    });
}

// The same bytes with their frame declaring width × height: the scans then
// end long before the picture, as in a file made to cost its reader.
std::vector<uint8_t> declaring(std::vector<uint8_t> bytes, int width, int height)
{
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no progressive frame";
    return bytes;
}

// A grey progressive picture followed by `extra` more scans of its DC
// terms, each twelve bytes and no data: a scan a legitimate refinement
// would not send again, but one libjpeg reads as valid.
std::vector<uint8_t> withEmptyScans(int width, int height, int extra)
{
    std::vector<uint8_t> bytes = progressive(width, height, 1);
    bytes.resize(bytes.size() - 2); // the end of image
    static const uint8_t kScan[] = { 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00 };
    for (int i = 0; i < extra; ++i)
        bytes.insert(bytes.end(), std::begin(kScan), std::end(kScan));
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

ErrorOr<JpegFile::Result> thumbnail(const std::vector<uint8_t>& bytes)
{
    JpegFile::Options options;
    options.fast = true;
    options.minWidth = 1;
    options.minHeight = 1;
    return JpegFile::decodeMemory(bytes.data(), bytes.size(), options);
}

// The process's peak resident memory since the last reset, in MB.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
int64_t peakMemoryMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) / 1000;
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false; // a sanitizer keeps freed memory, and shadows what is used
// A sanitizer's checks make each row of a decode several times slower: the
// row a stop waits for takes longer in proportion.
constexpr double kStopSeconds = 5.0;
#else
constexpr bool kMeasuresMemory = true;
constexpr double kStopSeconds = 1.0;
#endif

TEST(JpegBomb, EachHostileFileIsRefusedWithAWordOrReadWithinTheCeiling)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // The error's code, or 0 for a picture that is read.
        int refusedWith;
        const char* word;
    };
    for (const Case& c : std::vector<Case> {
             // 14000² in three planes, chroma at half: 588 MB of
             // coefficients for a thumbnail.
             { "progressive, 14000 x 14000 declared", declaring(progressive(16, 16, 3), 14000, 14000), JpegFile::kTooLarge, "400 MB" },
             // One plane, 72 MB: under the ceiling, read (as grey noise and
             // the grey libjpeg puts where data is missing).
             { "progressive grey, 6000 x 6000 declared", declaring(progressive(16, 16, 1), 6000, 6000), 0, "" },
             { "twenty thousand empty scans", withEmptyScans(64, 64, 20000), JpegFile::kTooManyScans, "scans" },
             { "a hundred scans in all", withEmptyScans(64, 64, JpegFile::kMaxScans - 6), 0, "" },
             { "a scan more than allowed", withEmptyScans(64, 64, JpegFile::kMaxScans - 5), JpegFile::kTooManyScans, "scans" },
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 250'000u) << "a generator gone wrong";
        auto result = thumbnail(c.bytes);
        if (c.refusedWith) {
            ASSERT_TRUE(result.isError());
            EXPECT_EQ(result.error().code, c.refusedWith) << result.error().message;
            EXPECT_NE(result.error().message.find(c.word), std::string::npos) << result.error().message;
        } else {
            ASSERT_FALSE(result.isError()) << result.error().message;
            EXPECT_GT(result->bitmap.width(), 0);
        }
        EXPECT_EQ(DecodeMemory::inFlight(), 0) << "the decode's turn was given back";
    }
}

// Through ImageFile, as the strip reads them: the words the user sees.
TEST(JpegBomb, TheStripsReaderSaysWhyAFileIsRefused)
{
    test::TemporaryFolder folder;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* word;
    };
    for (const Case& c : std::vector<Case> {
             { "too large.jpg", declaring(progressive(16, 16, 3), 14000, 14000), "is too large" },
             { "scans.jpg", withEmptyScans(64, 64, 20000), "more scans than any camera or program writes" },
         }) {
        SCOPED_TRACE(c.name);
        std::string path = folder.path() + "/" + c.name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        auto loaded = ImageFile::loadThumbnail(path, 160);
        ASSERT_TRUE(loaded.isError());
        EXPECT_NE(loaded.error().message.find(c.word), std::string::npos) << loaded.error().message;
    }
}

// Eight thumbnail threads each reading a progressive picture of 6000 x 6000
// (108 MB of coefficients each, 860 MB together): they take turns, and the
// process never holds much more than the ceiling. In a child process of
// its own, whose peak memory is this test's alone.
TEST(JpegBomb, DecodesInFlightTogetherStayUnderTheCeiling)
{
    std::vector<uint8_t> bytes = declaring(progressive(16, 16, 3), 6000, 6000);
    EXPECT_EXIT(
        {
            resetPeakMemory();
            int64_t before = peakMemoryMB();
            std::vector<std::future<bool>> decodes;
            for (int i = 0; i < 8; ++i)
                decodes.push_back(std::async(std::launch::async, [&] { return !thumbnail(bytes).isError(); }));
            int read = 0;
            for (auto& decode : decodes)
                read += decode.get() ? 1 : 0;
            int64_t grown = peakMemoryMB() - before;
            std::fprintf(stderr, "read %d, peak grew by %lld MB\n", read, static_cast<long long>(grown));
            bool within = !kMeasuresMemory || grown < DecodeMemory::kCeilingBytes / 1'000'000 + 64;
            std::_Exit(read == 8 && within ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "read 8");
}

// The application ending: a decode running stops at its next row, those
// waiting for their turn give up, and none starts after. In a child, as
// nothing decodes in that process afterwards.
TEST(JpegBomb, StoppingEndsEveryDecodeAtOnce)
{
    // 200 MB of coefficients and a hundred scans, each walking its 1.5
    // million blocks: two at once fill the ceiling, the others wait.
    std::vector<uint8_t> slow = declaring(withEmptyScans(64, 64, JpegFile::kMaxScans - 6), 10000, 10000);
    EXPECT_EXIT(
        {
            std::vector<std::future<int>> decodes;
            for (int i = 0; i < 4; ++i)
                decodes.push_back(std::async(std::launch::async, [&] {
                    auto result = thumbnail(slow);
                    return result.isError() ? result.error().code : 0;
                }));
            std::this_thread::sleep_for(50ms);
            auto stop = std::chrono::steady_clock::now();
            DecodeMemory::stopAll();
            int stopped = 0;
            for (auto& decode : decodes)
                stopped += decode.get() == JpegFile::kStopped ? 1 : 0;
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
            int after = thumbnail(progressive(16, 16, 3)).isError() ? 1 : 0;
            std::fprintf(stderr, "stopped %d, the last after %.3f s, refused after %d\n", stopped, took, after);
            // The two waiting at least; the running ones unless they ended first.
            std::_Exit(stopped >= 2 && took < kStopSeconds && after == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "stopped");
}

}
