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
#include <sys/socket.h>
#include <utility>

namespace plenk {

namespace {
constexpr qint64 kMaxMessage = 64;  // longer than any verb
constexpr char kUnit[] = "InstanceChannel";
// The running program's answer once it has heard a verb, and the second
// process's confirmation that it still waits for it.
constexpr char kHeard[] = "heard\n";
constexpr char kGo[] = "go\n";
// The answer of a running program of an earlier version, which carried the
// verb out as it answered.
constexpr char kCarriedOutAtOnce[] = "0\n";
}  // namespace

InstanceServer::InstanceServer(const std::string& socketPath, Handler handler, QObject* parent,
                               std::chrono::milliseconds idleTimeout, int maxConnections)
    : QObject(parent),
      m_socketPath(socketPath),
      m_handler(std::move(handler)),
      m_server(new QLocalServer(this)),
      m_idleTimeout(idleTimeout),
      m_maxConnections(maxConnections),
      m_refusals(&WriteLogError),
      m_unknown(&WriteLogError),
      m_unconfirmed(&WriteLogInfo),
      m_heldOff(&WriteLogInfo)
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
        if (m_open.size() >= m_maxConnections) {
            m_refusals.Write("PLENK Manager: the instance socket refuses new connections while " +
                                 std::to_string(m_open.size()) + " are being read",
                             PLENK_LOCATION(kUnit));
            socket->abort();
            DeleteLaterOutsideNestedLoops(socket);
            continue;
        }
        m_open.insert(socket, LinkVerb::None);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, socket] { OnIdle(socket); });
        idle->start(m_idleTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Take(socket, false); });
        // A client that hung up is read to its end: it may have confirmed
        // its verb just before.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Take(socket, true);
            End(socket);
        });
    }
}

void InstanceServer::Take(QLocalSocket* socket, bool last)
{
    // Writing the answer may end the connection beneath this loop.
    while (m_open.contains(socket)) {
        if (!last && !socket->canReadLine() && socket->bytesAvailable() < kMaxMessage) return;
        // A socket that has gone keeps what it had read, and nothing more.
        const QByteArray line = socket->bytesAvailable() > 0 ? socket->readLine(kMaxMessage) : QByteArray();
        const LinkVerb heard = m_open.value(socket);
        if (heard == LinkVerb::None) {
            if (line.isEmpty()) {  // hung up without a word
                End(socket);
                return;
            }
            const LinkVerb verb = LinkVerbFromMessage(line.toStdString());
            if (verb == LinkVerb::None) {
                m_unknown.Write("PLENK Manager: ignored an unknown message on the instance socket",
                                PLENK_LOCATION(kUnit));
                End(socket);
                return;
            }
            if (!TakesVerbs()) {
                // Unanswered, the second process connects again a little later.
                m_heldOff.Write("PLENK Manager: a link verb came while the program starts or ends: left "
                                "unanswered for its second process to send again",
                                PLENK_LOCATION(kUnit));
                End(socket);
                return;
            }
            m_open[socket] = verb;
            if (socket->state() == QLocalSocket::ConnectedState) {
                socket->write(kHeard);
                socket->flush();
            }
            continue;
        }
        if (line == kGo) {
            CarryOut(heard);
        } else if (line.isEmpty()) {
            m_unconfirmed.Write("PLENK Manager: \"" + LinkVerbText(heard) +
                                    "\" was not carried out: its second process did not confirm it",
                                PLENK_LOCATION(kUnit));
        } else {
            m_unknown.Write("PLENK Manager: ignored an unknown message on the instance socket", PLENK_LOCATION(kUnit));
        }
        End(socket);
        return;
    }
}

void InstanceServer::OnIdle(QLocalSocket* socket)
{
    if (m_open.value(socket) != LinkVerb::None) {
        // Answered, and its confirmation may be on its way. Shutting the
        // reading side settles it: a confirmation sent before is read now,
        // and one sent after fails on the second process's side, which then
        // says that its verb did not get through.
        ::shutdown(int(socket->socketDescriptor()), SHUT_RD);
        while (socket->waitForReadyRead(0)) {}
        Take(socket, true);
    }
    End(socket);
}

void InstanceServer::CarryOut(LinkVerb verb)
{
    m_unknown.EndRun();
    m_unconfirmed.EndRun();
    m_heldOff.EndRun();
    // The verb's window (Preferences, a question) runs a loop of its own for
    // as long as the user takes: it runs from the program's own loop, never
    // inside this socket's handler, where the socket could go while the
    // window is open.
    PostQueued(this, [this, verb] {
        // Confirmed just as an ending began: said, never dropped unseen.
        if (!TakesVerbs()) {
            WriteLogError("PLENK Manager: \"" + LinkVerbText(verb) +
                              "\" was not carried out: the program began to end as it was confirmed",
                          PLENK_LOCATION(kUnit));
            return;
        }
        m_handler(LinkVerbMessage(verb));
    });
}

void InstanceServer::End(QLocalSocket* socket)
{
    if (!m_open.remove(socket)) return;  // ended already
    m_refusals.EndRun();                 // a place is free again
    socket->disconnect(this);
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
            // A refused connection is closed unanswered, and a later one may
            // get through.
            while (!socket.canReadLine() && !deadline.hasExpired() && socket.waitForReadyRead(remainingMs(timeoutMs))) {
            }
            if (socket.canReadLine()) {
                const QByteArray answer = socket.readLine(kMaxMessage);
                if (answer == kCarriedOutAtOnce) return VerbDelivery::Taken;
                // Once written, the confirmation is in the running program's
                // socket, which it reads to its end before it drops the
                // connection; unconfirmed, the verb is not carried out.
                if (answer == kHeard && socket.write(kGo) == qint64(sizeof kGo - 1) && socket.flush() &&
                    socket.bytesToWrite() == 0)
                    return VerbDelivery::Taken;
            }
        }
        if (deadline.hasExpired()) return outcome;
        QThread::msleep(remainingMs(pause));
    }
}

}  // namespace plenk
