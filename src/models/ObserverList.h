#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace montrelle {

// Observers of one key of a model object, told in the order they were
// added. Main thread only, like the models that hold it.
template <typename... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    uint64_t add(Observer observer)
    {
        uint64_t token = m_nextToken++;
        m_observers.emplace_back(token, std::move(observer));
        return token;
    }

    void remove(uint64_t token)
    {
        std::erase_if(m_observers, [token](const auto& entry) { return entry.first == token; });
    }

    void notify(Args... args) const
    {
        // An observer may add or remove observers; walk a copy.
        auto observers = m_observers;
        for (auto& entry : observers)
            entry.second(args...);
    }

private:
    uint64_t m_nextToken = 1;
    std::vector<std::pair<uint64_t, Observer>> m_observers;
};

}
