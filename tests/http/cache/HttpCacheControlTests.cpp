/*
 * Checks, row by row, how HttpCacheControl turns response headers into an expiry time and into the
 * no-store and no-cache flags. Each table row builds an HttpHeaders through headersOf. The row is
 * then handed either to expiryDate, with a caller-supplied age and the fixed clock `now`, or to
 * fromHeaders. The row's name, or its last header value, labels any failure.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/HttpCacheControl.h"

using namespace montrelle;

namespace {

// Adds the fields in the given order. A set that reports an error fails the running test without
// stopping the loop, so later fields are still added.
HttpHeaders headersOf(const std::vector<std::pair<std::string, std::string>>& fields)
{
    HttpHeaders headers;
    for (const auto& [name, value] : fields)
        EXPECT_FALSE(headers.set(name, value).isError());
    return headers;
}

// Fixed clock in seconds, so expected expiries are plain sums: max-age=3600 gives 1'000'000 + 3600
// = 1'003'600.
constexpr double now = 1'000'000;
constexpr double nov6 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

}

TEST(HttpCacheControl, ExpiryComesFromTheCallersAgeThenMaxAgeThenExpires)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        double maxAge;
        std::optional<double> expiry;
    };
    // The rows pin the precedence. A nonzero caller age (30) wins over both max-age and Expires. A
    // positive max-age wins over Expires. A max-age of 0 or an s-maxage leaves Expires to decide,
    // and with nothing usable the answer is nullopt. A negative max-age still yields a time
    // already past, now - 5. Expires without seconds reads them as 0, so 08:49:00 is nov6 - 37.
    const std::vector<Case> cases = {
        { "max-age", { { "Cache-Control", "max-age=3600" } }, 0, now + 3600 },
        { "max-age wins over Expires", { { "Cache-Control", "public, max-age=3600" }, { "Expires", "Sun, 06 Nov 1994 08:49:37 GMT" } }, 0, now + 3600 },
        { "max-age with spaces and capitals", { { "Cache-Control", "Public , MAX-AGE = 90" } }, 0, now + 90 },
        { "quoted max-age", { { "Cache-Control", "max-age=\"30\"" } }, 0, now + 30 },
        { "fractional max-age", { { "Cache-Control", "max-age=1.5" } }, 0, now + 1.5 },
        { "negative max-age is already past", { { "Cache-Control", "max-age=-5" } }, 0, now - 5 },
        { "max-age 0 lets Expires decide", { { "Cache-Control", "max-age=0" }, { "Expires", "Sun, 06 Nov 1994 08:49:37 GMT" } }, 0, nov6 },
        { "max-age 0 alone is no lifetime", { { "Cache-Control", "max-age=0" } }, 0, std::nullopt },
        { "max-age that is no number", { { "Cache-Control", "max-age=soon" } }, 0, std::nullopt },
        { "s-maxage is not max-age", { { "Cache-Control", "s-maxage=100" } }, 0, std::nullopt },
        { "s-maxage leaves Expires", { { "Cache-Control", "s-maxage=100" }, { "Expires", "Sun, 06 Nov 1994 08:49:37 GMT" } }, 0, nov6 },
        { "Expires alone", { { "Expires", "Sun, 06 Nov 1994 08:49:37 GMT" } }, 0, nov6 },
        { "Expires without week day and seconds", { { "Expires", "06 Nov 1994 08:49 GMT" } }, 0, nov6 - 37 },
        { "Expires that is no date", { { "Expires", "0" } }, 0, std::nullopt },
        { "Pragma no-cache sets no lifetime", { { "Pragma", "no-cache" } }, 0, std::nullopt },
        { "nothing", {}, 0, std::nullopt },
        { "the caller's age wins over max-age", { { "Cache-Control", "max-age=3600" } }, 30, now + 30 },
        { "the caller's age wins over Expires", { { "Expires", "Sun, 06 Nov 1994 08:49:37 GMT" } }, 30, now + 30 },
        { "the caller's age with no headers", {}, 30, now + 30 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpCacheControl::expiryDate(headersOf(c.headers), c.maxAge, now), c.expiry) << c.name;
}

TEST(HttpCacheControl, DirectivesAreReadOneByOne)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool noStore;
        bool noCache;
    };
    const std::vector<Case> cases = {
        { { { "Cache-Control", "no-store" } }, true, false },
        { { { "Cache-Control", "no-store, max-age=0" } }, true, false },
        { { { "Cache-Control", "max-age=0,No-Store" } }, true, false },
        { { { "Cache-Control", "no-cache" } }, false, true },
        { { { "Cache-Control", "no-cache=\"Set-Cookie, Via\", max-age=60" } }, false, true },
        { { { "Cache-Control", "private=\"no-store\"" } }, false, false },
        { { { "Cache-Control", "no-stored, x-no-cache" } }, false, false },
        { { { "Pragma", "no-cache" } }, false, true },
        { { { "Pragma", "NO-CACHE" } }, false, true },
        { { { "Cache-Control", "public" }, { "Pragma", "x, no-cache" } }, false, true },
        { {}, false, false },
    };
    for (const auto& c : cases) {
        auto control = HttpCacheControl::fromHeaders(headersOf(c.headers));
        // Labels failures by the last header's value, or "none" for the row without headers.
        std::string name = c.headers.empty() ? "none" : c.headers.back().second;
        EXPECT_EQ(control.noStore(), c.noStore) << name;
        EXPECT_EQ(control.noCache(), c.noCache) << name;
    }
}
