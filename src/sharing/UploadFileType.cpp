/*
 * Picks an upload's extension and MIME type from its first eight bytes, falling back to the path's
 * own extension with a generic binary type.
 */
#include "sharing/UploadFileType.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace montrelle {

UploadFileType UploadFileType::ofFileAtPath(const std::string& path)
{
    char head[8] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(head, sizeof head);
    auto starts = [&](const char* magic, size_t length) {
        // The gcount check covers short or unreadable files: a file that reads zero bytes matches
        // no signature.
        return static_cast<size_t>(file.gcount()) >= length && std::memcmp(head, magic, length) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return { "png", "image/png" };
    if (starts("\xff\xd8\xff", 3))
        return { "jpg", "image/jpeg" };
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return { "tiff", "image/tiff" };
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return { "gif", "image/gif" };
    std::string extension = std::filesystem::path(path).extension().string();
    // extension() keeps the leading dot, removed here; a name without an extension gives an empty
    // string.
    if (!extension.empty())
        extension.erase(0, 1);
    return { extension, "application/octet-stream" };
}

}
