#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace montrelle::Base64 {

// Standard alphabet, "=" padding, no line breaks: 4 * ceil(n / 3) characters.
std::string encode(std::span<const uint8_t> bytes);

// None for text that is not Base64 of that form.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

}
