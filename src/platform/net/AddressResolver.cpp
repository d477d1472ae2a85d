/*
 * Turns a host and port into stream-socket addresses with getaddrinfo. lookup blocks and copies
 * each result into an Address. resolve first tries the host as a numeric literal on the caller's
 * thread; otherwise it repeats the lookup on a detached thread. Either outcome reaches the
 * callback as a task posted to the run loop.
 */
#include "platform/net/AddressResolver.h"

#include <netdb.h>

#include <cstring>
#include <thread>

#include "platform/core/SystemError.h"
#include "platform/net/NetError.h"

namespace montrelle {

ErrorOr<std::vector<AddressResolver::Address>> AddressResolver::lookup(const std::string& host, int port, bool numericOnly)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always the decimal port, so AI_NUMERICSERV holds. numericOnly forbids any
    // name query; otherwise only address families the host has configured come back.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : AI_ADDRCONFIG);
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (status != 0) {
        Error error(NetError::NameResolutionDomain, status, "The host name \"" + host + "\" could not be resolved: " + gai_strerror(status) + ".");
        // With EAI_SYSTEM the real cause sits in errno, so it is kept as the underlying error.
        if (status == EAI_SYSTEM)
            error.underlying = std::make_shared<const Error>(systemError(errno, "getaddrinfo"));
        return error;
    }
    std::vector<Address> out;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        address.family = entry->ai_family;
        out.push_back(address);
    }
    freeaddrinfo(list);
    return out;
}

void AddressResolver::resolve(const std::string& host, int port, std::weak_ptr<RunLoop> loop, Callback callback)
{
    // Even a literal's result is posted, so the callback never runs inside resolve itself.
    auto literal = lookup(host, port, true);
    if (!literal.isError()) {
        if (auto strong = loop.lock())
            strong->post([callback = std::move(callback), result = literal.releaseValue()]() mutable { callback(std::move(result)); });
        return;
    }
    // getaddrinfo blocks for as long as the resolver takes; a helper thread
    // per lookup keeps one slow name from holding up the others.
    std::thread([host, port, loop = std::move(loop), callback = std::move(callback)]() mutable {
        auto result = lookup(host, port, false);
        // Only a weak reference reaches the thread, so a pending lookup does not keep the loop
        // alive.
        if (auto strong = loop.lock())
            strong->post([callback = std::move(callback), result = std::move(result)]() mutable { callback(std::move(result)); });
    }).detach();
}

}
