#pragma once
#include "shell/app/logic/LinkVerbs.h"

#include <QObject>
#include <functional>
#include <string>

class QLocalServer;

namespace plenk {

// The running instance's end of the per-user local socket: a second process
// sends one link verb, the verb is handled, then answered with "0".
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(unsigned message)>;

    InstanceServer(const std::string& socketPath, Handler handler, QObject* parent = nullptr);
    bool Listen();

private:
    void OnConnection();

    std::string m_socketPath;
    Handler m_handler;
    QLocalServer* m_server;
};

// The second process's end: sends the verb and waits (bounded) until the
// running window has handled it. False when no instance answered.
bool SendVerbToRunningInstance(const std::string& socketPath, LinkVerb verb, int timeoutMs = 30000);

}  // namespace plenk
