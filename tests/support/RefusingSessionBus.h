#pragma once
// A session bus that answers each process once: a socket the test listens
// on, in front of a real bus, that passes each process's first connection
// through to that bus (the greeting, which it answers) and turns away the
// same process's later ones (the bus libraries' own), as a bus whose policy
// refuses them, or a bus that ends right after its greeting. Processes are
// told apart by the peer credentials of each connection.
#include "tests/support/TempDir.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace plenk::test {

class RefusingSessionBus {
public:
    // How a process's later connections are turned away.
    enum class TurnAway {
        Rejected,  // every log-in is answered REJECTED, as a bus that refuses the client
        Closed,    // closed as soon as it is taken
    };

    RefusingSessionBus(std::string realBusSocket, TurnAway turnAway);
    ~RefusingSessionBus();
    RefusingSessionBus(const RefusingSessionBus&) = delete;
    RefusingSessionBus& operator=(const RefusingSessionBus&) = delete;

    bool Listening() const { return m_listening; }
    std::string Address() const { return "unix:path=" + Path(); }
    // An env(1) command that gives a program this bus; a program that hangs
    // on it is killed at the hang guard.
    std::string Environment() const;
    // Connections passed through to the real bus, and those turned away.
    int Passed() const { return m_passed; }
    int TurnedAway() const { return m_turnedAway; }

private:
    std::string Path() const { return m_dir / "bus"; }
    void TakeConnections();
    void Relay(int client);
    void Refuse(int client);

    TempDir m_dir;
    std::string m_realBus;
    TurnAway m_turnAway;
    int m_fd;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_passed{0};
    std::atomic<int> m_turnedAway{0};
    std::mutex m_seenLock;
    std::set<pid_t> m_seen;                  // the processes whose first connection came
    std::vector<std::thread> m_connections;  // the taker's until it is joined
    std::thread m_taker;
};

}  // namespace plenk::test
