#include "app/URLHandOff.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QtGlobal>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SystemError.h"
#include "platform/gui/IncomingURL.h"

namespace montrelle {

namespace {
// An address is one line; nothing longer than this is ever one of ours.
constexpr size_t kLongestAddress = 8192;
constexpr auto kWait = std::chrono::milliseconds(3000);
constexpr auto kProbeWait = std::chrono::milliseconds(500);

using Deadline = std::chrono::steady_clock::time_point;

// Whether the process at the other end of a connected local socket runs as
// this user: the addresses carry sign-in secrets, and another local user
// could have made the socket first, or connect to ours.
bool peerIsThisUser(int socket)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// The runtime folder counts only as the desktop makes it: the user's own,
// closed to everyone else.
bool isPrivateFolder(const std::string& folder)
{
    struct stat info { };
    return !folder.empty() && folder.front() == '/' && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// A local socket's whole path must fit its address, terminator included; a
// deep runtime folder leaves no room for the name.
bool fitsASocketAddress(const std::string& path)
{
    return path.size() < sizeof(sockaddr_un {}.sun_path);
}

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// Waits until the socket is ready for events or the deadline passes.
bool waitFor(int socket, short events, Deadline deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        pollfd ready { socket, events, 0 };
        int count = ::poll(&ready, 1, int(left.count()) + 1);
        if (count > 0)
            return true;
        if (count < 0 && errno != EINTR)
            return false;
    }
}

// A connection to whoever listens on path (not blocking), or none when
// nobody does or the listener has not taken it by the deadline.
FileDescriptor connectTo(const std::string& path, Deadline deadline)
{
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.isOpen())
        return FileDescriptor();
    sockaddr_un address = addressOf(path);
    for (;;) {
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return socket;
        // A local socket's queue is full: asked again until the listener
        // takes some in, as a blocking connect would wait.
        if ((errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return FileDescriptor();
        ::poll(nullptr, 0, 10);
    }
}

bool sendAll(int socket, const std::string& bytes, Deadline deadline)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += size_t(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (!waitFor(socket, POLLOUT, deadline))
            return false;
    }
    return true;
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}

URLHandOff::URLHandOff() = default;

URLHandOff::~URLHandOff()
{
    // Not inside any notifier's signal here: each goes at once.
    for (auto& connection : m_connections)
        delete connection.notifier;
    m_connections.clear();
    m_notifier.reset();
    // As a listener that closes: the name is free for the next start.
    if (m_listening.isOpen())
        ::unlink(m_path.c_str());
}

std::string URLHandOff::socketName()
{
    std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    if (std::string path = runtime + "/montrelle-url.socket"; isPrivateFolder(runtime) && fitsASocketAddress(path))
        return path;
    // Without one (or with one too deep for a socket's address), a folder of the user's own in the temporary folder: a
    // name there alone could be taken by anyone first.
    std::string folder = Paths::temp() + "/montrelle-" + std::to_string(::geteuid());
    if (auto made = FileSystem::makePrivateFolder(folder); made.isError()) {
        logWarning("no private folder for the URL scheme's socket: " + made.error().message);
        return {};
    }
    std::string path = folder + "/url.socket";
    if (!fitsASocketAddress(path)) {
        logWarning("the temporary folder's path is too long for the URL scheme's socket");
        return {};
    }
    return path;
}

bool URLHandOff::handToRunningInstance(const std::string& url)
{
    std::string name = socketName();
    if (name.empty())
        return false;
    Deadline deadline = std::chrono::steady_clock::now() + kWait;
    FileDescriptor socket = connectTo(name, deadline);
    if (!socket.isOpen())
        return false;
    if (!peerIsThisUser(socket.get())) {
        logWarning("the URL scheme's socket is held by another user; the address is not handed to it");
        return false;
    }
    if (!sendAll(socket.get(), url + "\n", deadline))
        return false;
    // The running instance answers once it has the whole line, so the
    // address is not lost if this process ends first.
    std::string answer;
    while (answer.size() < 2) {
        char buffer[16];
        ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            answer.append(buffer, size_t(got));
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR) || !waitFor(socket.get(), POLLIN, deadline))
            break;
    }
    return answer.rfind("OK", 0) == 0;
}

bool URLHandOff::listen()
{
    std::string path = socketName();
    if (path.empty())
        return false;
    // Asked first: making the socket would silently take the name over
    // from a Montrelle that is running.
    if (FileDescriptor probe = connectTo(path, std::chrono::steady_clock::now() + kProbeWait); probe.isOpen()) {
        if (peerIsThisUser(probe.get())) {
            logWarning("another Montrelle takes the addresses of its URL scheme");
            return false;
        }
        logWarning("the URL scheme's socket was held by another user; it is replaced");
    }
    // A socket left behind by a program that crashed (no one answers on
    // it), or another user's: the folder is ours, and so is the name.
    ::unlink(path.c_str());
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address = addressOf(path);
    // The folder is the user's alone; the socket is too, should the folder
    // ever be opened to others.
    if (!socket.isOpen() || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.c_str(), 0600) != 0 || ::listen(socket.get(), 16) != 0) {
        logWarning("cannot listen on " + path + ": " + systemErrorText(errno));
        if (socket.isOpen())
            ::unlink(path.c_str());
        return false;
    }
    m_path = path;
    m_listening = std::move(socket);
    m_notifier = std::make_unique<QSocketNotifier>(m_listening.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { acceptConnections(); });
    return true;
}

void URLHandOff::acceptConnections()
{
    for (;;) {
        FileDescriptor socket(::accept4(m_listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.isOpen()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!peerIsThisUser(socket.get())) {
            logWarning("refusing an address handed over by another user");
            continue;
        }
        m_connections.push_back(Connection { std::move(socket), {}, nullptr });
        auto connection = std::prev(m_connections.end());
        connection->notifier = new QSocketNotifier(connection->socket.get(), QSocketNotifier::Read);
        QObject::connect(connection->notifier, &QSocketNotifier::activated, connection->notifier, [this, connection] { readFrom(connection); });
    }
}

void URLHandOff::readFrom(std::list<Connection>::iterator connection)
{
    for (;;) {
        char buffer[1024];
        ssize_t got = ::recv(connection->socket.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            drop(connection);
            return;
        }
        connection->received.append(buffer, size_t(got));
        if (connection->received.find('\n') != std::string::npos)
            break;
    }
    size_t end = connection->received.find('\n');
    if (end == std::string::npos) {
        if (connection->received.size() > kLongestAddress)
            drop(connection);
        return;
    }
    std::string url = trimmed(connection->received.substr(0, std::min(end, kLongestAddress)));
    (void)sendAll(connection->socket.get(), "OK\n", std::chrono::steady_clock::now() + kWait);
    drop(connection);
    if (IncomingURL::isOwnURL(url))
        IncomingURL::deliver(url);
    else
        logWarning("ignoring a handed-over address of another scheme");
}

void URLHandOff::drop(std::list<Connection>::iterator connection)
{
    // Its own signal may be running: the notifier goes once it has returned.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    m_connections.erase(connection);
}

}
