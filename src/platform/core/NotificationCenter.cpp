#include "platform/core/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <shared_mutex>

namespace montrelle {

struct NotificationCenter::Entry {
    uint64_t id = 0;
    std::string name;
    const void* object = nullptr;
    Observer observer;
    // Held shared while the observer runs, exclusively by removal, so that
    // removal waits for calls running on other threads.
    std::shared_mutex running;
    std::atomic<bool> removed = false;
};

namespace {
// The entries whose observers this thread is running now: an observer may
// remove itself without waiting on itself.
thread_local std::vector<const void*> tl_running;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object, Observer observer)
{
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->observer = std::move(observer);
    std::lock_guard lock(m_mutex);
    entry->id = m_nextId++;
    m_entries.push_back(entry);
    return { entry->id };
}

void NotificationCenter::removeObserver(Token token)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e->id == token.id; });
        if (it == m_entries.end())
            return;
        entry = *it;
        m_entries.erase(it);
    }
    entry->removed = true;
    // Wait out calls running on other threads, unless this thread is inside
    // the observer itself and would wait on its own call.
    if (std::find(tl_running.begin(), tl_running.end(), entry.get()) == tl_running.end())
        std::unique_lock exclusive(entry->running);
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries) {
            if ((entry->name.empty() || entry->name == notification.name)
                && (entry->object == nullptr || entry->object == notification.object))
                matching.push_back(entry);
        }
    }
    // Observers run outside the lock: they may add, remove and post.
    for (const auto& entry : matching) {
        std::shared_lock shared(entry->running);
        if (entry->removed)
            continue;
        tl_running.push_back(entry.get());
        entry->observer(notification);
        tl_running.pop_back();
    }
}

void NotificationCenter::post(std::string name, const void* object, std::any value)
{
    post(Notification { std::move(name), object, std::move(value) });
}

}
