#include "shell/app/InstanceChannel.h"

#include "core/log/Log.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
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
            socket->deleteLater();
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start(m_idleTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] { OnReadyRead(socket, idle); });
    }
}

void InstanceServer::OnReadyRead(QLocalSocket* socket, QTimer* idle)
{
    if (!socket->canReadLine() && socket->bytesAvailable() < kMaxMessage) return;
    // The line is in: the client now waits for the answer, however long the
    // handler (a modal window, say) takes.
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
    const QPointer<QLocalSocket> alive(socket);
    m_handler(LinkVerbMessage(verb));
    if (alive && alive->state() == QLocalSocket::ConnectedState) {
        alive->write("0\n");
        alive->flush();
        alive->disconnectFromServer();
    }
}

bool SendVerbToRunningInstance(const std::string& socketPath, LinkVerb verb, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(2000)) return false;
    socket.write(QByteArray::fromStdString(LinkVerbText(verb) + "\n"));
    if (!socket.waitForBytesWritten(2000)) return false;
    // The answer comes once the running window has handled the verb.
    socket.waitForReadyRead(timeoutMs);
    return true;
}

}  // namespace plenk
