#pragma once

#include <list>
#include <memory>
#include <string>

#include "platform/core/FileDescriptor.h"

class QSocketNotifier;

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
    // A later start's connection, until its line has come.
    struct Connection {
        FileDescriptor socket;
        std::string received;
        QSocketNotifier* notifier = nullptr;
    };

    void acceptConnections();
    void readFrom(std::list<Connection>::iterator connection);
    void drop(std::list<Connection>::iterator connection);

    // A plain local socket and Qt's event loop's notifiers: Qt's own local
    // sockets would link its network library, and with it a dozen more that
    // every start loads before its first window.
    FileDescriptor m_listening;
    std::string m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::list<Connection> m_connections;
};

}
