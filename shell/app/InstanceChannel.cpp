#include "shell/app/InstanceChannel.h"

#include "core/log/Log.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/PostQueued.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace plenk {

namespace {
constexpr qint64 kMaxMessage = 64;  // longer than any verb
constexpr char kUnit[] = "InstanceChannel";
}  // namespace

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
        // Made by the server just now, beneath none of the open loops: it can
        // go as soon as it ends, whatever window is open meanwhile.
        NoteMadeNow(*socket);
        if (m_reading.size() >= m_maxConnections) {
            if (!std::exchange(m_refusing, true))
                WriteLogError("PLENK Manager: the instance socket refuses new connections while " +
                                  std::to_string(m_reading.size()) + " are being read",
                              PLENK_LOCATION(kUnit));
            socket->abort();
            DeleteLaterOutsideNestedLoops(socket);
            continue;
        }
        m_reading.insert(socket);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, socket] { End(socket); });
        idle->start(m_idleTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (TakeLine(socket)) End(socket);
        });
        // A client that wrote its verb and hung up at once is still heard.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            TakeLine(socket);
            End(socket);
        });
    }
}

bool InstanceServer::TakeLine(QLocalSocket* socket)
{
    if (!m_reading.contains(socket)) return true;
    const bool gone = socket->state() != QLocalSocket::ConnectedState;
    if (!gone && !socket->canReadLine() && socket->bytesAvailable() < kMaxMessage) return false;
    const QByteArray line = socket->readLine(kMaxMessage);
    if (line.isEmpty() && gone) return true;  // hung up without a word
    const LinkVerb verb = LinkVerbFromMessage(line.toStdString());
    if (verb == LinkVerb::None) {
        WriteLogError("PLENK Manager: ignored an unknown message on the instance socket", PLENK_LOCATION(kUnit));
        return true;
    }
    // Answered at once, as the second process ends either way. The verb's
    // window (Preferences, a question) runs a loop of its own for as long as
    // the user takes: it runs from the program's own loop, never inside this
    // socket's handler, where the socket could go while the window is open.
    if (!gone) {
        socket->write("0\n");
        socket->flush();
    }
    PostQueued(this, [this, message = LinkVerbMessage(verb)] { m_handler(message); });
    return true;
}

void InstanceServer::End(QLocalSocket* socket)
{
    if (!m_reading.remove(socket)) return;  // ended already
    m_refusing = false;                     // a place is free again
    socket->disconnect(this);
    // Written bytes still reach the client: they are in the socket's buffer
    // in the kernel, which outlives the object.
    socket->disconnectFromServer();
    DeleteLaterOutsideNestedLoops(socket);
}

VerbDelivery SendVerbToRunningInstance(const std::string& socketPath, LinkVerb verb, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    auto remainingMs = [&deadline](int most) { return int(std::clamp<qint64>(deadline.remainingTime(), 1, most)); };
    VerbDelivery outcome = VerbDelivery::NoInstance;
    for (int pause = 20;; pause = std::min(pause * 2, 500)) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketPath));
        if (socket.waitForConnected(remainingMs(2000))) {
            outcome = VerbDelivery::NotAnswered;
            socket.write(QByteArray::fromStdString(LinkVerbText(verb) + "\n"));
            socket.waitForBytesWritten(remainingMs(2000));
            // The running program answers as it takes the verb in; a refused
            // connection is closed unanswered, and a later one may get through.
            while (!socket.canReadLine() && !deadline.hasExpired() && socket.waitForReadyRead(remainingMs(timeoutMs))) {
            }
            if (socket.canReadLine() && socket.readLine(kMaxMessage) == "0\n") return VerbDelivery::Taken;
        }
        if (deadline.hasExpired()) return outcome;
        QThread::msleep(remainingMs(pause));
    }
}

}  // namespace plenk
