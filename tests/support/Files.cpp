/*
 * Reads and writes whole files as bytes, and builds test inputs: repeated text, a deeply nested
 * XML fragment, and tiny GIF and PNG files whose headers claim a chosen size. Each image is
 * assembled into a byte vector by small local helpers, little-endian for GIF fields and big-endian
 * with a zlib CRC per chunk for PNG, following the framing each format expects.
 */
#include "support/Files.h"

#include <fstream>
#include <zlib.h>
#include <sstream>
#include <utility>

namespace montrelle::test {

std::string readText(const std::filesystem::path& path)
{
    // Binary mode keeps bytes as stored, with no newline translation; a stream that failed to open
    // copies nothing, giving an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::string text = readText(path);
    // Each char becomes one byte, so the contents match readText's.
    return { text.begin(), text.end() };
}

bool writeText(const std::filesystem::path& path, std::string_view text)
{
    // trunc drops the old content, so a shorter write leaves no old tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer; checking fail after it also catches a write that fails only when
    // flushed.
    out.close();
    return !out.fail();
}

bool writeBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    // The same bytes viewed as chars through a string_view, with no copy made here.
    return writeText(path, { reinterpret_cast<const char*>(bytes.data()), bytes.size() });
}

std::string repeated(std::string_view piece, size_t times)
{
    std::string out;
    // Reserved once, e.g. 8 bytes times 200000 is 1600000 bytes, so the appends do not reallocate.
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string nestingBehindAComment(size_t levels)
{
    // E.g. levels 2 gives "<!-- </array></array> --><array><array>": the closings sit inside the
    // comment, leaving two arrays open.
    return "<!-- " + repeated("</array>", levels) + " -->" + repeated("<array>", levels);
}

std::vector<uint8_t> gifDeclaring(int width, int height)
{
    // GIF stores 16-bit fields low byte first: 300 becomes 0x2c, 0x01.
    auto le16 = [](int v) { return std::vector<uint8_t> { uint8_t(v & 0xff), uint8_t((v >> 8) & 0xff) }; };
    std::vector<uint8_t> gif { 'G', 'I', 'F', '8', '9', 'a' };
    auto append = [&](const std::vector<uint8_t>& bytes) { gif.insert(gif.end(), bytes.begin(), bytes.end()); };
    // Logical screen with a two-colour table, then one image as large.
    append(le16(width));
    append(le16(height));
    append({ 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x2c, 0, 0, 0, 0 });
    append(le16(width));
    append(le16(height));
    // No local table; LZW of code size 2: clear, one pixel, end.
    append({ 0, 2, 2, 0x44, 0x01, 0, 0x3b });
    return gif;
}

std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType)
{
    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(v >> shift));
    };
    auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        put32(uint32_t(data.size()));
        // The CRC covers the type and the data but not the length, so it starts after the length
        // is written.
        size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<uint8_t> header;
    // IHDR fields are big-endian: width and height, then depth, colour type and three zero bytes
    // for compression, filter and interlace.
    for (uint32_t v : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    header.insert(header.end(), { bitDepth, colourType, 0, 0, 0 });
    chunk("IHDR", header);
    // The start of the first row: readers look for image data after the
    // header before they answer the size.
    std::vector<uint8_t> row(64, 0);
    // compressBound gives the most compress can need for 64 bytes; length comes back as the size
    // actually used, which the resize keeps.
    std::vector<uint8_t> compressed(compressBound(uLong(row.size())));
    uLongf length = uLongf(compressed.size());
    compress(compressed.data(), &length, row.data(), uLong(row.size()));
    compressed.resize(length);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

}
