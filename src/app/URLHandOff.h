#pragma once

#include <memory>
#include <string>

class QLocalServer;

namespace montrelle {

// One running Montrelle per user session receives the addresses of our URL
// scheme: the desktop starts a second process with the address (the
// browser's return from the Flickr sign-in), which hands it over through a
// local socket and exits. Whatever arrives goes to IncomingURL::deliver.
class URLHandOff {
public:
    URLHandOff();
    ~URLHandOff();
    URLHandOff(const URLHandOff&) = delete;
    URLHandOff& operator=(const URLHandOff&) = delete;

    // Run before the application object exists: true when a running
    // instance took the address.
    static bool handToRunningInstance(const std::string& url);

    // Starts taking addresses from later starts; false (logged) when the
    // socket cannot be made, and the program runs on without it.
    bool listen();

    // The socket's path: in the user's runtime folder, which only the user
    // may enter, else in a folder of the user's own (0700, its owner and
    // mode checked) in the temporary folder; empty when there is neither.
    // Both ends check that the other runs as this user.
    static std::string socketName();

private:
    std::unique_ptr<QLocalServer> m_server;
};

}
