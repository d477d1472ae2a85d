#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/RunLoop.h"

namespace montrelle {

// Name resolution that never blocks a run loop: address literals resolve at
// once, names on a helper thread; the answer comes back as a task on the
// given loop (dropped if the loop is gone by then).
class AddressResolver {
public:
    struct Address {
        sockaddr_storage storage {};
        socklen_t length = 0;
        int family = 0;
    };
    using Callback = std::function<void(ErrorOr<std::vector<Address>>)>;

    static void resolve(const std::string& host, int port, std::weak_ptr<RunLoop> loop, Callback callback);
    // The blocking lookup itself.
    static ErrorOr<std::vector<Address>> lookup(const std::string& host, int port, bool numericOnly);
};

}
