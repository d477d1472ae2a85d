#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace montrelle::MimeType {

inline constexpr const char* kOctetStream = "application/octet-stream";

// The preferred MIME type of a file-name extension (without the dot, any
// case) in the shared MIME database; "application/octet-stream" when it has
// none.
std::string forFileExtension(std::string_view extension);

// The MIME type of the extension of the file at the path; none when nothing
// exists there.
std::optional<std::string> forFileAtPath(const std::string& path);

}
