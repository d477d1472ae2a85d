#pragma once

#include <memory>

namespace montrelle {

// Lets work that answers later (a posted call, a background read's result,
// a dialog's reply) reach its owner only while the owner lives. The owner
// holds the token as a member; the work captures a Watch and asks it for the
// owner when it runs. Both are used on the owner's thread; a Watch may be
// copied on any thread.
template <typename T>
class AliveToken {
public:
    class Watch {
    public:
        Watch() = default;
        // The owner, or null once it is gone or has revoked its token.
        T* get() const
        {
            auto cell = m_cell.lock();
            return cell ? *cell : nullptr;
        }

    private:
        friend class AliveToken;
        explicit Watch(std::weak_ptr<T*> cell)
            : m_cell(std::move(cell))
        {
        }
        std::weak_ptr<T*> m_cell;
    };

    explicit AliveToken(T* owner)
        : m_cell(std::make_shared<T*>(owner))
    {
    }
    ~AliveToken() { revoke(); }
    AliveToken(const AliveToken&) = delete;
    AliveToken& operator=(const AliveToken&) = delete;

    Watch watch() const { return Watch(m_cell); }

    // Every watch answers null from here on. An owner whose destructor can
    // still meet late work while it tears its members down calls this first.
    void revoke()
    {
        if (!m_cell)
            return;
        *m_cell = nullptr;
        m_cell.reset();
    }

private:
    std::shared_ptr<T*> m_cell;
};

}
