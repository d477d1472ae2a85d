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

}
