#include "shell/app/InstanceChannel.h"

#include "core/log/Log.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/PostQueued.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace plenk {

namespace {
constexpr qint64 kMaxMessage = 64;  // longer than any verb
}

InstanceServer::InstanceServer(const std::string& socketPath, Handler handler, QObject* parent,
                               std::chrono::milliseconds idleTimeout, int maxConnections)
    : QObject(parent),
      m_socketPath(socketPath),
      m_handler(std::move(handler)),
      m_server(new QLocalServer(this)),
      m_idleTimeout(idleTimeout),
      m_maxConnections(maxConnections)
{
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::OnConnection);
}

bool InstanceServer::Listen()
{
    // We hold the instance lock, so a socket file left here is stale.
    QLocalServer::removeServer(QString::fromStdString(m_socketPath));
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    return m_server->listen(QString::fromStdString(m_socketPath));
}

void InstanceServer::OnConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_open >= m_maxConnections) {
            socket->abort();
            DeleteLaterOutsideNestedLoops(socket);
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QLocalSocket::disconnected, socket, [socket] { DeleteLaterOutsideNestedLoops(socket); });
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            DeleteLaterOutsideNestedLoops(socket);
        });
        idle->start(m_idleTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] { OnReadyRead(socket, idle); });
    }
}

void InstanceServer::OnReadyRead(QLocalSocket* socket, QTimer* idle)
{
    if (!socket->canReadLine() && socket->bytesAvailable() < kMaxMessage) return;
    idle->stop();
    const QByteArray line = socket->readLine(kMaxMessage);
    const LinkVerb verb = LinkVerbFromMessage(line.toStdString());
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (verb == LinkVerb::None) {
        WriteLogError("PLENK Manager: ignored an unknown message on the instance socket",
                      PLENK_LOCATION("InstanceChannel"));
        socket->disconnectFromServer();
        return;
    }
    // Answered at once, as the second process ends either way. The verb's
    // window (Preferences, a question) runs a loop of its own for as long as
    // the user takes: it runs from the program's own loop, never inside this
    // socket's handler, where the socket could go while the window is open.
    socket->write("0\n");
    socket->flush();
    socket->disconnectFromServer();
    PostQueued(this, [this, message = LinkVerbMessage(verb)] { m_handler(message); });
}

bool SendVerbToRunningInstance(const std::string& socketPath, LinkVerb verb, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(2000)) return false;
    socket.write(QByteArray::fromStdString(LinkVerbText(verb) + "\n"));
    if (!socket.waitForBytesWritten(2000)) return false;
    // The running program answers as it takes the verb in.
    socket.waitForReadyRead(timeoutMs);
    return true;
}

}  // namespace plenk
