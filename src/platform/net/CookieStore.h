#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/net/Cookie.h"

namespace montrelle {

// The cookies responses have set, kept for the requests that follow. Any
// thread may use it.
class CookieStore {
public:
    // The one store of the process that requests share.
    static CookieStore& shared();

    // The unexpired cookies a request to the URL carries, in the order of
    // its Cookie header: longer paths first, then older cookies first.
    std::vector<Cookie> cookiesForURL(const CookieURL& url) const;

    // Stores cookies that a response from the URL set. One the URL may not
    // set is dropped, and so is one from a plain URL whose name, domain and
    // path meet a stored secure cookie's; one that has already expired
    // removes the stored cookie of the same name, domain and path instead. A
    // replaced cookie keeps its creation time, and so its place in the order.
    void setCookies(const std::vector<Cookie>& cookies, const CookieURL& url);

    void deleteCookie(const Cookie& cookie);
    // Every unexpired cookie, oldest first.
    std::vector<Cookie> cookies() const;
    // Ends the session: the cookies without an expiry date go.
    void removeSessionCookies();

private:
    struct Entry {
        Cookie cookie;
        uint64_t sequence;
    };

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    uint64_t m_nextSequence = 0;
};

}
