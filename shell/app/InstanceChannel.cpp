#include "shell/app/InstanceChannel.h"

#include "core/log/Log.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace plenk {

namespace {
constexpr qint64 kMaxMessage = 64;  // longer than any verb
}

InstanceServer::InstanceServer(const std::string& socketPath, Handler handler, QObject* parent)
    : QObject(parent), m_socketPath(socketPath), m_handler(std::move(handler)), m_server(new QLocalServer(this))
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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxMessage) return;
            const QByteArray line = socket->readLine(kMaxMessage);
            const LinkVerb verb = LinkVerbFromMessage(line.toStdString());
            socket->disconnect(this);
            if (verb == LinkVerb::None) {
                WriteLogError("PLENK Manager: ignored an unknown message on the instance socket",
                              PLENK_LOCATION("InstanceChannel"));
                socket->disconnectFromServer();
                return;
            }
            m_handler(LinkVerbMessage(verb));
            if (socket->state() == QLocalSocket::ConnectedState) {
                socket->write("0\n");
                socket->flush();
                socket->disconnectFromServer();
            }
        });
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
