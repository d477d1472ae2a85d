#include "support/Files.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace montrelle::test {

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::string text = readText(path);
    return { text.begin(), text.end() };
}

bool writeText(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

bool writeBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    return writeText(path, { reinterpret_cast<const char*>(bytes.data()), bytes.size() });
}

std::vector<uint8_t> gifDeclaring(int width, int height)
{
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

}
