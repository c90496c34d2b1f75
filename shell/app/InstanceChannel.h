#pragma once
#include "shell/app/logic/LinkVerbs.h"

#include <QObject>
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
// `maxConnections` are open at once: a stuck client cannot pile them up.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(unsigned message)>;

    InstanceServer(const std::string& socketPath, Handler handler, QObject* parent = nullptr,
                   std::chrono::milliseconds idleTimeout = std::chrono::seconds(5), int maxConnections = 8);
    bool Listen();
    // Clients connected now (answered ones go once they hang up).
    int OpenConnections() const { return m_open; }

private:
    void OnConnection();
    void OnReadyRead(QLocalSocket* socket, QTimer* idle);

    std::string m_socketPath;
    Handler m_handler;
    QLocalServer* m_server;
    std::chrono::milliseconds m_idleTimeout;
    int m_maxConnections;
    int m_open = 0;
};

// The second process's end: sends the verb and waits (bounded) for the
// running instance's answer. False when no instance answered.
bool SendVerbToRunningInstance(const std::string& socketPath, LinkVerb verb, int timeoutMs = 30000);

}  // namespace plenk
