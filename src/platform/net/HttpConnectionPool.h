#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/NetConnection.h"

namespace montrelle {

// Connections that finished a response and may carry another, keyed by
// everything that must match for a stream to reuse one: scheme, host, port,
// proxy, TLS settings and the caller's tag. The stream that parked a
// connection still answers for it: closing that stream closes the
// connection unless another stream has taken it over meanwhile.
class HttpConnectionPool {
public:
    static HttpConnectionPool& shared();

    // The most recently parked connection for the key, now owned by the
    // caller; null when there is none.
    std::shared_ptr<NetConnection> take(const std::string& key);
    void park(const std::string& key, std::shared_ptr<NetConnection> connection);
    // Forgets a parked connection; answers whether it was still parked.
    bool unpark(const NetConnection* connection);

    size_t idleCount();
    void clear();

private:
    std::mutex m_lock;
    std::map<std::string, std::vector<std::shared_ptr<NetConnection>>> m_idle;
};

}
