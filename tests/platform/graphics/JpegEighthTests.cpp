// The eighth-size decode from the DC terms alone, against libjpeg's own
// decode at 1/8 of the same bytes: the same pixels where no colour is
// stored at half resolution, close where it is, and every file it does not
// read left to libjpeg untouched.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegEighth.h"
#include "platform/graphics/JpegFile.h"
#include "LibjpegEncode.h"
#include "support/Files.h"
#include "support/PixelCompare.h"

using namespace montrelle;
using montrelle::test::differingPixels;

namespace {

enum class Pattern {
    // Smooth colour with sharp edges: bands, a diagonal and a checkered patch.
    Smooth,
    // Noise at full quality: blocks whose every term is there, up to the
    // last, with no end-of-block code.
    Noise,
    // Columns two pixels apart, one horizontal frequency alone: runs of
    // zeros longer than sixteen terms before it.
    Stripes,
};

struct Layout {
    const char* name;
    int components;
    // The first component's sampling; the others' is 1 × 1.
    int h;
    int v;
    int restartRows;
    bool progressive;
    int width;
    int height;
    Pattern pattern = Pattern::Smooth;
    int quality = 92;
};

// The layout's pattern, encoded by libjpeg as the layout says.
std::vector<uint8_t> encode(const Layout& layout)
{
    int channels = layout.components;
    std::vector<uint8_t> pixels(size_t(layout.width) * size_t(layout.height) * size_t(channels));
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(layout.width) + size_t(x)) * size_t(channels)];
            bool check = x > layout.width / 2 && y > layout.height / 2 && ((x / 5 + y / 5) & 1);
            int r = check ? 250 : (x * 255) / layout.width;
            int g = x > y ? 40 : (y * 255) / layout.height;
            int b = (y / 16) % 2 ? 220 : 30;
            if (layout.pattern == Pattern::Noise) {
                uint32_t n = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
                n = (n ^ (n >> 13)) * 0x5bd1e995u;
                r = int(n & 255);
                g = int((n >> 8) & 255);
                b = int((n >> 16) & 255);
            } else if (layout.pattern == Pattern::Stripes) {
                r = g = b = x % 2 ? 200 : 60;
                g = y < layout.height / 2 ? g : 255 - g;
            }
            if (channels == 1)
                p[0] = uint8_t((r + g + b) / 3);
            else {
                p[0] = uint8_t(r);
                p[1] = uint8_t(g);
                p[2] = uint8_t(b);
            }
        }
    }
    return fixtures::libjpegEncode(std::move(pixels), layout.width, layout.height, channels, [&](jpeg_compress_struct& cinfo) {
        jpeg_set_quality(&cinfo, layout.quality, TRUE);
        cinfo.comp_info[0].h_samp_factor = layout.h;
        cinfo.comp_info[0].v_samp_factor = layout.v;
        for (int c = 1; c < channels; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
        cinfo.restart_in_rows = layout.restartRows;
        if (layout.progressive)
            jpeg_simple_progression(&cinfo);
    });
}

// The eighth from the DC terms; a null bitmap when it leaves the file.
Bitmap eighth(const std::vector<uint8_t>& bytes)
{
    JpegFile::Options headerOnly;
    headerOnly.headerOnly = true;
    auto header = JpegFile::decodeMemory(bytes.data(), bytes.size(), headerOnly);
    if (header.isError())
        return {};
    int width = (header->header.width + 7) / 8, height = (header->header.height + 7) / 8;
    Bitmap result = Bitmap::unfilled(width, height);
    bool decoded = JpegEighth::decode(bytes, width, height, [&](int y, const uint32_t* row) {
        std::copy(row, row + width, result.mutableRow(y));
    });
    return decoded ? result : Bitmap();
}

// libjpeg's own decode at 1/8.
Bitmap libjpegEighth(const std::vector<uint8_t>& bytes)
{
    JpegFile::Options options;
    options.minWidth = 1;
    options.minHeight = 1;
    auto decoded = JpegFile::decodeMemory(bytes.data(), bytes.size(), options);
    return decoded.isError() ? Bitmap() : decoded->bitmap;
}

// The mean and the largest difference of any channel between two pictures
// of one size.
std::pair<double, int> channelDifference(const Bitmap& a, const Bitmap& b)
{
    double total = 0;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int shift : { 0, 8, 16 }) {
                int d = std::abs(int((a.row(y)[x] >> shift) & 0xFF) - int((b.row(y)[x] >> shift) & 0xFF));
                total += d;
                largest = std::max(largest, d);
            }
        }
    }
    return { total / (3.0 * a.width() * a.height()), largest };
}

TEST(JpegEighth, FullColourAndGreyGiveLibjpegsOwnEighth)
{
    for (const Layout& layout : std::vector<Layout> {
             { "colour 1x1", 3, 1, 1, 0, false, 203, 141 },
             { "colour 1x1, a restart every row", 3, 1, 1, 1, false, 160, 120 },
             { "grey", 1, 1, 1, 0, false, 97, 55 },
             { "grey, a restart every two rows", 1, 1, 1, 2, false, 130, 67 },
             { "one pixel", 3, 1, 1, 0, false, 1, 1 },
             // The codes of several terms looked up at once, and taken one
             // at a time where they would reach the block's end.
             { "noise, every term", 3, 1, 1, 0, false, 203, 141, Pattern::Noise, 100 },
             { "grey noise, a restart every row", 1, 1, 1, 1, false, 96, 64, Pattern::Noise, 97 },
             { "stripes, long runs of zeros", 3, 1, 1, 0, false, 160, 120, Pattern::Stripes, 92 },
             { "grey stripes", 1, 1, 1, 0, false, 99, 77, Pattern::Stripes, 75 },
         }) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> bytes = encode(layout);
        Bitmap ours = eighth(bytes);
        ASSERT_FALSE(ours.isNull()) << "read from its DC terms";
        EXPECT_EQ(differingPixels(ours, libjpegEighth(bytes)), 0);
    }
}

TEST(JpegEighth, HalfResolutionColourComesCloseToLibjpegs)
{
    for (const Layout& layout : std::vector<Layout> {
             { "4:2:0", 3, 2, 2, 0, false, 250, 170 },
             { "4:2:2, a restart every row", 3, 2, 1, 1, false, 171, 99 },
         }) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> bytes = encode(layout);
        Bitmap ours = eighth(bytes);
        ASSERT_FALSE(ours.isNull());
        Bitmap theirs = libjpegEighth(bytes);
        ASSERT_EQ(ours.width(), theirs.width());
        ASSERT_EQ(ours.height(), theirs.height());
        auto [mean, largest] = channelDifference(ours, theirs);
        // Swapped or misplaced colour planes differ by tens on average.
        EXPECT_LT(mean, 4.0) << "colour spread over the pixels it covers, where libjpeg blends in its detail";
        EXPECT_LT(largest, 96);
    }
}

TEST(JpegEighth, TheThumbnailDecodeTakesItAndShrinksItAsLibjpegsWouldBe)
{
    std::vector<uint8_t> bytes = encode({ "colour 1x1", 3, 1, 1, 0, false, 640, 480 });
    JpegFile::Options options;
    options.minWidth = 1;
    options.fitWidth = 40;
    options.fitHeight = 30;
    auto plain = JpegFile::decodeMemory(bytes.data(), bytes.size(), options);
    options.fast = true;
    auto fast = JpegFile::decodeMemory(bytes.data(), bytes.size(), options);
    ASSERT_FALSE(plain.isError());
    ASSERT_FALSE(fast.isError());
    EXPECT_EQ(fast->bitmap.width(), 40);
    EXPECT_EQ(differingPixels(fast->bitmap, plain->bitmap), 0);
    EXPECT_EQ(fast->header.width, 640);
}

TEST(JpegEighth, WhatItDoesNotReadIsLeftToLibjpeg)
{
    std::vector<uint8_t> plain = encode({ "colour 1x1", 3, 1, 1, 0, false, 160, 120 });
    std::vector<uint8_t> restarts = encode({ "restarts", 3, 1, 1, 1, false, 160, 120 });
    std::vector<uint8_t> cut(plain.begin(), plain.begin() + long(plain.size() / 2));
    std::vector<uint8_t> wrongMarker = restarts;
    // The second restart marker made the fifth.
    int seen = 0;
    for (size_t i = 0; i + 1 < wrongMarker.size(); ++i) {
        if (wrongMarker[i] == 0xFF && wrongMarker[i + 1] >= 0xD0 && wrongMarker[i + 1] <= 0xD7 && ++seen == 2) {
            wrongMarker[i + 1] = 0xD5;
            break;
        }
    }
    ASSERT_EQ(seen, 2);
    std::vector<uint8_t> damagedTable = plain;
    // The first Huffman table's counts claim more codes than fit.
    for (size_t i = 0; i + 5 < damagedTable.size(); ++i) {
        if (damagedTable[i] == 0xFF && damagedTable[i + 1] == 0xC4) {
            damagedTable[i + 5] = 5;
            break;
        }
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : std::vector<Case> {
             { "progressive", encode({ "progressive", 3, 1, 1, 0, true, 160, 120 }) },
             { "cut short", cut },
             { "a restart marker out of place", wrongMarker },
             { "a Huffman table that cannot be", damagedTable },
             { "not a JPEG", { 1, 2, 3, 4 } },
             // The caller's reading of the headers found another frame.
             { "a frame of another size than the caller's", encode({ "colour 1x1", 3, 1, 1, 0, false, 168, 120 }) },
             // A second file inside a table segment: libjpeg and this reader
             // each found a frame of their own, and rows of one size went
             // into a picture of the other.
             { "headers read two ways", test::readBytes(MONTRELLE_SOURCE_DIR "/fuzz/corpus/image_decode/frame-read-two-ways.jpg") },
         }) {
        SCOPED_TRACE(c.name);
        int rows = 0;
        EXPECT_FALSE(JpegEighth::decode(c.bytes, 20, 15, [&](int, const uint32_t*) { ++rows; }));
        EXPECT_EQ(rows, 0) << "nothing given before it stops";
        // The thumbnail decode then gives what libjpeg gives.
        JpegFile::Options options;
        options.minWidth = 1;
        auto reference = JpegFile::decodeMemory(c.bytes.data(), c.bytes.size(), options);
        options.fast = true;
        auto fast = JpegFile::decodeMemory(c.bytes.data(), c.bytes.size(), options);
        ASSERT_EQ(fast.isError(), reference.isError());
        if (!fast.isError()) {
            EXPECT_EQ(differingPixels(fast->bitmap, reference->bitmap), 0);
        }
    }
}

}
