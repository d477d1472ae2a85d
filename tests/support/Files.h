#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace montrelle::test {

// The whole file; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

// Replaces the file with these bytes; answers whether all were written.
bool writeText(const std::filesystem::path& path, std::string_view text);
bool writeBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// piece, times times over: the body of a generated hostile file.
std::string repeated(std::string_view piece, size_t times);

// Nesting hidden behind closings the XML parser skips, as a hostile
// AlbumData.xml or project holds it: `levels` closing tags inside a
// comment, then `levels` opening arrays, none closed. Past any depth a tree
// can be freed at.
std::string nestingBehindAComment(size_t levels = 200000);

// A GIF of a few dozen bytes whose header declares width × height pixels
// of one colour: what a decompression bomb looks like to a reader.
std::vector<uint8_t> gifDeclaring(int width, int height);

// A PNG that is only its header and the start of its first row: width ×
// height pixels on paper, of the given bit depth and colour type (2 RGB, 6
// RGBA), which is all a reader looks at before it refuses the size.
std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height, uint8_t bitDepth = 8, uint8_t colourType = 2);

}
