#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/HttpCacheControl.h"

using namespace montrelle;

// Lines of the input are the Cache-Control, Pragma and Expires values of a
// response. Whatever they hold, reading them must not crash, and a lifetime
// the caller gives must win over all of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    HttpHeaders headers;
    const char* names[] = { "Cache-Control", "Pragma", "Expires" };
    for (const char* name : names) {
        auto newline = input.find('\n');
        (void)headers.set(name, input.substr(0, newline));
        input = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    }
    (void)HttpCacheControl::fromHeaders(headers);
    auto expiry = HttpCacheControl::expiryDate(headers, 0, 1e9);
    if (expiry && !std::isfinite(*expiry))
        std::abort();
    if (HttpCacheControl::expiryDate(headers, 5, 1e9) != 1e9 + 5)
        std::abort();
    return 0;
}
