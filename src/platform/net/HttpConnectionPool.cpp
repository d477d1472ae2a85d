/*
 * Holds idle connections in a map from key to a stack of connections, all behind one mutex. park
 * pushes, take pops the newest for a key, and unpark removes a given connection wherever it sits.
 * A key whose stack empties is erased.
 */
#include "platform/net/HttpConnectionPool.h"

#include <algorithm>

namespace montrelle {

HttpConnectionPool& HttpConnectionPool::shared()
{
    // Never destroyed: the network thread may still return a connection
    // while static objects are being torn down at exit.
    static auto* pool = new HttpConnectionPool;
    return *pool;
}

std::shared_ptr<NetConnection> HttpConnectionPool::take(const std::string& key)
{
    std::lock_guard lock(m_lock);
    auto it = m_idle.find(key);
    if (it == m_idle.end() || it->second.empty())
        return nullptr;
    auto connection = std::move(it->second.back());
    it->second.pop_back();
    if (it->second.empty())
        m_idle.erase(it);
    return connection;
}

void HttpConnectionPool::park(const std::string& key, std::shared_ptr<NetConnection> connection)
{
    std::lock_guard lock(m_lock);
    m_idle[key].push_back(std::move(connection));
}

bool HttpConnectionPool::unpark(const NetConnection* connection)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        auto& list = it->second;
        // Matched by address across every key, since the caller passes no key.
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == connection; });
        if (found == list.end())
            continue;
        list.erase(found);
        // Returning right after the erase leaves the invalidated iterator unused.
        if (list.empty())
            m_idle.erase(it);
        return true;
    }
    return false;
}

size_t HttpConnectionPool::idleCount()
{
    std::lock_guard lock(m_lock);
    size_t count = 0;
    for (const auto& [key, list] : m_idle)
        count += list.size();
    return count;
}

void HttpConnectionPool::clear()
{
    // Declared before the lock, so the connections are destroyed after the lock is released,
    // outside the mutex.
    std::vector<std::shared_ptr<NetConnection>> dropped;
    std::lock_guard lock(m_lock);
    for (auto& [key, list] : m_idle)
        for (auto& c : list)
            dropped.push_back(std::move(c));
    m_idle.clear();
}

}
