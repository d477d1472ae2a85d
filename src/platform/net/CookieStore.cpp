/*
 * Keeps the process's cookies in one vector of entries behind a mutex, each entry tagged with an
 * increasing sequence number. setCookies filters, replaces or deletes by the name-domain-path key.
 * cookiesForURL picks unexpired matches and orders them for the Cookie header. The remaining
 * methods list, delete or drop session cookies. Expired entries are skipped on reads and swept out
 * only by setCookies.
 */
#include "platform/net/CookieStore.h"

#include <algorithm>

#include "platform/core/Clock.h"

namespace montrelle {

namespace {

bool sameKey(const Cookie& a, const Cookie& b)
{
    // Name, domain and path together identify a stored cookie; value and flags play no part.
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// Whether `cookie`, set over plain http, would overlap the secure `stored`.
bool shadowsSecure(const Cookie& cookie, const Cookie& stored)
{
    return stored.secure && stored.name == cookie.name
        && (Cookie::domainMatches(cookie.domain, stored.domain) || Cookie::domainMatches(stored.domain, cookie.domain))
        && Cookie::pathMatches(cookie.path, stored.path);
}

}

CookieStore& CookieStore::shared()
{
    static CookieStore store;
    return store;
}

std::vector<Cookie> CookieStore::cookiesForURL(const CookieURL& url) const
{
    const double now = Clock::now();
    std::vector<const Entry*> matching;
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (!entry.cookie.isExpired(now) && entry.cookie.matches(url))
            matching.push_back(&entry);
    }
    // Ties on path length and creation time fall back to the insertion sequence, so cookies made
    // within one clock reading keep a fixed order.
    std::stable_sort(matching.begin(), matching.end(), [](const Entry* a, const Entry* b) {
        if (a->cookie.path.size() != b->cookie.path.size())
            return a->cookie.path.size() > b->cookie.path.size();
        if (a->cookie.creationTime != b->cookie.creationTime)
            return a->cookie.creationTime < b->cookie.creationTime;
        return a->sequence < b->sequence;
    });
    std::vector<Cookie> cookies;
    cookies.reserve(matching.size());
    // The pointers into m_entries stay valid because the lock is held until every copy is made.
    for (const Entry* entry : matching)
        cookies.push_back(entry->cookie);
    return cookies;
}

void CookieStore::setCookies(const std::vector<Cookie>& cookies, const CookieURL& url)
{
    const double now = Clock::now();
    std::lock_guard lock(m_mutex);
    // Expired entries go first, so an expired secure cookie no longer blocks a plain one below.
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.cookie.isExpired(now); });
    for (const Cookie& cookie : cookies) {
        if (!cookie.canBeSetBy(url))
            continue;
        // RFC 6265bis leaves secure cookies alone: a plain-http answer may
        // neither replace nor shadow nor delete one of the same name.
        if (!url.isSecure() && std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return shadowsSecure(cookie, entry.cookie); }))
            continue;
        auto old = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return sameKey(entry.cookie, cookie); });
        if (cookie.isExpired(now)) {
            if (old != m_entries.end())
                m_entries.erase(old);
            continue;
        }
        if (old != m_entries.end()) {
            double creationTime = old->cookie.creationTime;
            old->cookie = cookie;
            // The entry keeps its sequence as well, since only its cookie is assigned.
            old->cookie.creationTime = creationTime;
        } else {
            m_entries.push_back({ cookie, m_nextSequence++ });
        }
    }
}

void CookieStore::deleteCookie(const Cookie& cookie)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& entry) { return sameKey(entry.cookie, cookie); });
}

std::vector<Cookie> CookieStore::cookies() const
{
    const double now = Clock::now();
    std::lock_guard lock(m_mutex);
    std::vector<Cookie> cookies;
    for (const Entry& entry : m_entries) {
        if (!entry.cookie.isExpired(now))
            cookies.push_back(entry.cookie);
    }
    return cookies;
}

void CookieStore::removeSessionCookies()
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [](const Entry& entry) { return entry.cookie.isSessionOnly(); });
}

}
