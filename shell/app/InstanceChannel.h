#pragma once
#include "shell/app/logic/LinkVerbs.h"

#include <QObject>
#include <QSet>
#include <chrono>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace plenk {

// The running instance's end of the per-user local socket: a second process
// sends one link verb, is answered "0" at once, and the verb is handled from
// the program's own loop once the socket's handler has returned. A client
// that sends no line within `idleTimeout` is dropped, and at most
// `maxConnections` are read at once: a stuck client cannot pile them up. A
// connection counts from its acceptance until it is answered, refused or
// hung up, however long its socket object lives after.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(unsigned message)>;

    InstanceServer(const std::string& socketPath, Handler handler, QObject* parent = nullptr,
                   std::chrono::milliseconds idleTimeout = std::chrono::seconds(5), int maxConnections = 8);
    bool Listen();
    // Connections being read now.
    int OpenConnections() const { return int(m_reading.size()); }

private:
    void OnConnection();
    // Takes the client's line once it is whole (or once the client has gone,
    // with what it sent); false while more may come.
    bool TakeLine(QLocalSocket* socket);
    // The connection's one end: it stops counting, and its socket goes.
    void End(QLocalSocket* socket);

    std::string m_socketPath;
    Handler m_handler;
    QLocalServer* m_server;
    std::chrono::milliseconds m_idleTimeout;
    int m_maxConnections;
    QSet<QLocalSocket*> m_reading;
    bool m_refusing = false;  // logged once for each run of refusals
};

// What became of a verb sent to the running instance.
enum class VerbDelivery {
    Taken,        // answered: the running program handles it
    NoInstance,   // nothing listens on the socket
    NotAnswered,  // connections refused, or closed without the answer, until the time ran out
};

// The second process's end: sends the verb and waits for the running
// instance's answer. A connection refused or closed unanswered is tried
// again (the running program's bound frees as its other clients end) until
// `timeoutMs` has passed.
VerbDelivery SendVerbToRunningInstance(const std::string& socketPath, LinkVerb verb, int timeoutMs = 15000);

}  // namespace plenk
