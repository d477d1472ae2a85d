#include "app/URLHandOff.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/gui/IncomingURL.h"

namespace montrelle {

namespace {
// An address is one line; nothing longer than this is ever one of ours.
constexpr qint64 kLongestAddress = 8192;
constexpr int kWaitMilliseconds = 3000;

// Whether the process at the other end of a connected local socket runs as
// this user: the addresses carry sign-in secrets, and another local user
// could have made the socket first, or connect to ours.
bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
        && peer.uid == ::geteuid();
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

}

URLHandOff::URLHandOff() = default;
URLHandOff::~URLHandOff() = default;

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
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(name));
    if (!socket.waitForConnected(kWaitMilliseconds))
        return false;
    if (!peerIsThisUser(socket)) {
        socket.abort();
        logWarning("the URL scheme's socket is held by another user; the address is not handed to it");
        return false;
    }
    socket.write(QByteArray::fromStdString(url + "\n"));
    if (!socket.waitForBytesWritten(kWaitMilliseconds))
        return false;
    // The running instance answers once it has the whole line, so the
    // address is not lost if this process ends first.
    bool taken = socket.waitForReadyRead(kWaitMilliseconds) && socket.readAll().startsWith("OK");
    socket.disconnectFromServer();
    return taken;
}

bool URLHandOff::listen()
{
    std::string path = socketName();
    if (path.empty())
        return false;
    QString name = QString::fromStdString(path);
    // Asked first: making the socket would silently take the name over
    // from a Montrelle that is running.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
        bool ours = peerIsThisUser(probe);
        probe.abort();
        if (ours) {
            logWarning("another Montrelle takes the addresses of its URL scheme");
            return false;
        }
        logWarning("the URL scheme's socket was held by another user; it is replaced");
    }
    // A socket left behind by a program that crashed (no one answers on
    // it), or another user's: the folder is ours, and so is the name.
    QLocalServer::removeServer(name);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        logWarning("cannot listen on " + name.toStdString() + ": " + m_server->errorString().toStdString());
        m_server.reset();
        return false;
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsThisUser(*socket)) {
                logWarning("refusing an address handed over by another user");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kLongestAddress)
                        socket->abort();
                    return;
                }
                std::string url = socket->readLine(kLongestAddress).trimmed().toStdString();
                socket->write("OK\n");
                socket->flush();
                socket->disconnectFromServer();
                if (IncomingURL::isOwnURL(url))
                    IncomingURL::deliver(url);
                else
                    logWarning("ignoring a handed-over address of another scheme");
            });
        }
    });
    return true;
}

}
