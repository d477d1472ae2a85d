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

// A GIF of a few dozen bytes whose header declares width × height pixels
// of one colour: what a decompression bomb looks like to a reader.
std::vector<uint8_t> gifDeclaring(int width, int height);

}
