#include "app/URLHandOff.h"

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/core/Log.h"
#include "platform/gui/IncomingURL.h"

namespace montrelle {

namespace {
// An address is one line; nothing longer than this is ever one of ours.
constexpr qint64 kLongestAddress = 8192;
constexpr int kWaitMilliseconds = 3000;
}

URLHandOff::URLHandOff() = default;
URLHandOff::~URLHandOff() = default;

std::string URLHandOff::socketName()
{
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("montrelle-url.socket")).toStdString();
    return QDir::temp().filePath(QStringLiteral("montrelle-url-%1.socket").arg(::getuid())).toStdString();
}

bool URLHandOff::handToRunningInstance(const std::string& url)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketName()));
    if (!socket.waitForConnected(kWaitMilliseconds))
        return false;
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
    QString name = QString::fromStdString(socketName());
    // Asked first: making the socket would silently take the name over
    // from a Montrelle that is running.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
        probe.abort();
        logWarning("another Montrelle takes the addresses of its URL scheme");
        return false;
    }
    // A socket left behind by a program that crashed: no one answers on it.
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
