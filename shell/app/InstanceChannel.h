#pragma once
#include "core/log/RepeatedLogLine.h"
#include "shell/app/logic/LinkVerbs.h"

#include <QHash>
#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <utility>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace plenk {

// The running instance's end of the per-user local socket. A second process
// sends one link verb's line; the program answers that it has heard it, and
// carries it out once the second process confirms: the second process tells
// its user what became of the verb, so it alone decides, and a verb it gave up
// on (the program stopped for longer than it waits) is never carried out
// after it said so. The verb is handled from the program's own loop once the
// socket's handler has returned. A client that does not finish within
// `idleTimeout` is dropped, and at most `maxConnections` are read at once: a
// stuck client cannot pile them up. A connection counts from its acceptance
// until it is carried out, refused, dropped or hung up, however long its
// socket object lives after. What the socket refuses or ignores is logged
// once for each run of alike events, with their count at the run's end.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(unsigned message)>;

    InstanceServer(const std::string& socketPath, Handler handler, QObject* parent = nullptr,
                   std::chrono::milliseconds idleTimeout = std::chrono::seconds(5), int maxConnections = 8);
    bool Listen();
    // Whether the program can carry a verb out now. While it cannot (it
    // starts, or it ends), a verb is left unanswered, and its second process
    // tries again until its time runs out: nothing is confirmed that would
    // not be carried out. None set: always.
    void SetTakesVerbs(std::function<bool()> takesVerbs) { m_takesVerbs = std::move(takesVerbs); }
    // Connections being read now.
    int OpenConnections() const { return int(m_open.size()); }

private:
    void OnConnection();
    // Takes the client's lines as they come whole: `last` once nothing more
    // will come (the client has gone, or its time is up).
    void Take(QLocalSocket* socket, bool last);
    void OnIdle(QLocalSocket* socket);
    void CarryOut(LinkVerb verb);
    // The connection's one end: it stops counting, and its socket goes.
    void End(QLocalSocket* socket);

    bool TakesVerbs() const { return !m_takesVerbs || m_takesVerbs(); }

    std::string m_socketPath;
    Handler m_handler;
    std::function<bool()> m_takesVerbs;
    QLocalServer* m_server;
    std::chrono::milliseconds m_idleTimeout;
    int m_maxConnections;
    // Each connection being read, with the verb it was answered for (None
    // while its line is still to come).
    QHash<QLocalSocket*, LinkVerb> m_open;
    RepeatedLogLine m_refusals;     // a run ends as a place frees
    RepeatedLogLine m_unknown;      // a run ends at the next verb carried out
    RepeatedLogLine m_unconfirmed;  // the same
    RepeatedLogLine m_heldOff;      // the same
};

// What became of a verb sent to the running instance.
enum class VerbDelivery {
    Taken,        // answered: the running program handles it
    NoInstance,   // nothing listens on the socket
    NotAnswered,  // refused, closed or not answered until the time ran out: not carried out
};

// The second process's end: sends the verb, waits for the running instance's
// answer and confirms it. A connection refused or closed unanswered is tried
// again (the running program's bound frees as its other clients end) until
// `timeoutMs` has passed. Unless the answer was confirmed, the running program
// does not carry the verb out, then or later.
VerbDelivery SendVerbToRunningInstance(const std::string& socketPath, LinkVerb verb, int timeoutMs = 15000);

}  // namespace plenk
