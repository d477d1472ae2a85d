#pragma once

#include <list>
#include <memory>
#include <string>

#include "platform/core/Error.h"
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
    // instance took the address. Only sockets in folders of the user's
    // alone are tried, and only a listener running as the user is sent to.
    static bool handToRunningInstance(const std::string& url);

    // Starts taking addresses from later starts. The error says why the
    // browser cannot hand a sign-in back to this program (another Montrelle
    // takes the addresses, or no socket could be made); the program runs on
    // without it.
    ErrorOr<void> listen();

    // Where this one listens; empty while it does not.
    const std::string& socketPath() const { return m_path; }

    // Where the socket goes: in the user's runtime folder when the desktop
    // made one (the user's, closed to others, not a link); empty when there
    // is none, or it is too deep for a socket's address.
    static std::string runtimeSocketPath();
    // Else in this folder of the temporary folder ("montrelle-<uid>").
    // Another user may have taken the name first, with a folder or a link:
    // nothing there is followed or changed, and the socket goes to a folder
    // of a fresh name instead ("montrelle-<uid>-XXXXXX"), whose socket's
    // path this file of the user's cache folder tells a second start.
    static std::string sharedFolderPath();
    static std::string pointerFilePath();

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
    // Removes the folder of a fresh name, and the pointer to it.
    void abandonFreshFolder();

    // A plain local socket and Qt's event loop's notifiers: Qt's own local
    // sockets would link its network library, and with it a dozen more that
    // every start loads before its first window.
    FileDescriptor m_listening;
    std::string m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::list<Connection> m_connections;
    // The folder of a fresh name made for the socket, removed with it.
    std::string m_freshFolder;
};

}
