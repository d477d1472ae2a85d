#include "app/URLHandOff.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <span>
#include <vector>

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
constexpr const char* kSocketName = "url.socket";
// The pointer file holds one path.
constexpr size_t kLongestPointer = 4096;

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

// A folder of the user's alone, as lstat shows it: a link there is never
// taken for the folder it points at.
bool isPrivateFolder(const std::string& folder)
{
    struct stat info { };
    return !folder.empty() && folder.front() == '/' && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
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

// The socket path the pointer file holds; empty without one.
std::string pointedSocket()
{
    std::string pointer = URLHandOff::pointerFilePath();
    if (pointer.empty())
        return {};
    auto bytes = FileSystem::readFile(pointer, kLongestPointer);
    return bytes.isError() ? std::string() : trimmed(std::string(bytes->begin(), bytes->end()));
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
    abandonFreshFolder();
}

void URLHandOff::abandonFreshFolder()
{
    if (m_freshFolder.empty())
        return;
    // The pointer goes with the folder, unless a later start has written
    // its own there.
    if (pointedSocket() == m_freshFolder + "/" + kSocketName)
        ::unlink(pointerFilePath().c_str());
    ::rmdir(m_freshFolder.c_str());
    m_freshFolder.clear();
}

std::string URLHandOff::runtimeSocketPath()
{
    std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    if (std::string path = runtime + "/montrelle-url.socket"; isPrivateFolder(runtime) && fitsASocketAddress(path))
        return path;
    return {};
}

std::string URLHandOff::sharedFolderPath()
{
    return Paths::temp() + "/montrelle-" + std::to_string(::geteuid());
}

std::string URLHandOff::pointerFilePath()
{
    std::string cache = Paths::cache();
    return cache.empty() ? cache : cache + "/url-socket";
}

namespace {

// Where a running Montrelle of the user's may listen, in the order a second
// start tries them: only sockets in folders of the user's alone.
std::vector<std::string> listeningPlaces()
{
    std::vector<std::string> places;
    if (std::string runtime = URLHandOff::runtimeSocketPath(); !runtime.empty())
        places.push_back(runtime);
    if (std::string shared = URLHandOff::sharedFolderPath(); isPrivateFolder(shared))
        places.push_back(shared + "/" + kSocketName);
    if (std::string path = pointedSocket(); isPrivateFolder(folderOf(path)) && fitsASocketAddress(path)
        && std::find(places.begin(), places.end(), path) == places.end())
        places.push_back(path);
    return places;
}

}

bool URLHandOff::handToRunningInstance(const std::string& url)
{
    Deadline deadline = std::chrono::steady_clock::now() + kWait;
    for (const auto& place : listeningPlaces()) {
        FileDescriptor socket = connectTo(place, deadline);
        if (!socket.isOpen())
            continue;
        if (!peerIsThisUser(socket.get())) {
            logWarning("the URL scheme's socket " + place + " is held by another user; the address is not handed to it");
            continue;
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
    return false;
}

namespace {

Error unavailable(const std::string& why)
{
    return Error("montrelle.url-hand-off", 1, why);
}

// A folder of a fresh name, made by mkdtemp (the user's alone, 0700), and
// the path of the socket in it written where a second start looks.
ErrorOr<std::string> freshSocketFolder(std::string& made)
{
    std::string pattern = URLHandOff::sharedFolderPath() + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        return unavailable("No folder for the browser's answers could be made in " + Paths::temp() + ": " + systemErrorText(errno) + ".");
    made = name.data();
    std::string path = made + "/" + kSocketName;
    std::string pointer = URLHandOff::pointerFilePath();
    if (pointer.empty())
        return unavailable("No home folder is known, where a second start of Montrelle would find " + path + ".");
    auto written = FileSystem::makePrivateFolder(folderOf(pointer));
    if (!written.isError())
        written = FileSystem::writeAtomically(pointer, std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()), 0600);
    if (written.isError())
        return unavailable(written.error().message);
    return path;
}

}

ErrorOr<void> URLHandOff::listen()
{
    // Asked first: making the socket would silently take the name over
    // from a Montrelle that is running.
    for (const auto& place : listeningPlaces()) {
        FileDescriptor probe = connectTo(place, std::chrono::steady_clock::now() + kProbeWait);
        if (!probe.isOpen())
            continue;
        if (peerIsThisUser(probe.get())) {
            logWarning("another Montrelle takes the addresses of its URL scheme");
            return unavailable("Another Montrelle that is running receives the browser's answers: sign in from its window.");
        }
        logWarning("the URL scheme's socket " + place + " was held by another user; it is replaced");
    }

    std::string path = runtimeSocketPath();
    if (path.empty()) {
        std::string folder = sharedFolderPath();
        if (auto claimed = FileSystem::claimPrivateFolder(folder); !claimed.isError()) {
            path = folder + "/" + kSocketName;
        } else {
            logWarning(claimed.error().message + " A folder of a fresh name takes the URL scheme's socket.");
            // One an earlier run made and could not remove (it was killed) is
            // used again, rather than a new one left in the temporary folder
            // at every crash: nobody listens there, as asked above.
            if (std::string earlier = folderOf(pointedSocket()); earlier.rfind(folder + "-", 0) == 0 && isPrivateFolder(earlier)) {
                m_freshFolder = earlier;
                path = earlier + "/" + kSocketName;
            } else {
                auto fresh = freshSocketFolder(m_freshFolder);
                if (fresh.isError()) {
                    abandonFreshFolder();
                    logWarning(fresh.error().message);
                    return fresh.error();
                }
                path = *fresh;
            }
        }
    }
    if (!fitsASocketAddress(path)) {
        abandonFreshFolder();
        logWarning("the temporary folder's path is too long for the URL scheme's socket");
        return unavailable("The temporary folder's path, " + Paths::temp() + ", is too long for the socket that takes the browser's answers.");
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
        std::string why = systemErrorText(errno);
        logWarning("cannot listen on " + path + ": " + why);
        if (socket.isOpen())
            ::unlink(path.c_str());
        abandonFreshFolder();
        return unavailable("The socket that takes the browser's answers cannot be made at " + path + ": " + why + ".");
    }
    m_path = path;
    m_listening = std::move(socket);
    m_notifier = std::make_unique<QSocketNotifier>(m_listening.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { acceptConnections(); });
    return {};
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
