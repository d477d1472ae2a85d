#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace montrelle {

struct Notification {
    std::string name;
    // Who posted it, for observers that follow one sender; never
    // dereferenced here.
    const void* object = nullptr;
    // What it carries (a count, a frame…), as the poster and its observers
    // agree.
    std::any value;
};

// Observers by notification name and sender; posting calls the matching
// observers at once, on the posting thread, in the order they were added.
// Any thread may add, remove and post. Once removeObserver() returns, the
// observer is not running on another thread and will not run again (unless
// it removes itself from inside its own call, which is allowed).
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    struct Token {
        uint64_t id = 0;
        bool isValid() const { return id != 0; }
        bool operator==(const Token&) const = default;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // An empty name matches every notification; a null object every sender.
    Token addObserver(std::string name, const void* object, Observer observer);
    // Unknown or already removed tokens are ignored.
    void removeObserver(Token token);

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, std::any value = {});

private:
    struct Entry;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    uint64_t m_nextId = 1;
};

}
