#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpHeaders.h"

namespace montrelle {

// What a response's Cache-Control and Pragma headers say about keeping it.
// Directives are read one by one, so "no-store, max-age=0" is as much
// no-store as "no-store" alone.
class HttpCacheControl {
public:
    static HttpCacheControl fromHeaders(const HttpHeaders& headers);

    // The response must not be written to disk.
    bool noStore() const { return m_noStore; }
    // The response may be kept but must be revalidated before each use
    // (Cache-Control no-cache, or Pragma no-cache).
    bool noCache() const { return m_noCache; }
    // The max-age directive's number; none when absent or not a number.
    std::optional<double> maxAge() const { return m_maxAge; }

    // When a response stops being fresh, in seconds since 1970: a non-zero
    // maxAge (the caller's) counted from now wins; else a non-zero max-age
    // directive counted from now; else the Expires date (any HTTP date
    // form); else none.
    static std::optional<double> expiryDate(const HttpHeaders& headers, double maxAge, double now);

private:
    bool m_noStore = false;
    bool m_noCache = false;
    std::optional<double> m_maxAge;
};

}
