#pragma once
// A session bus that takes connections and never answers, as a hung or
// stopped bus daemon does: a socket the test listens on, whose connections it
// takes and holds, never reading them. Made with a real bus's socket, it
// passes its first connection through to that bus, which answers it (a
// greeting), and holds the later ones: a bus daemon stopped just after it
// answered once.
#include "tests/support/TempDir.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace plenk::test {

class SilentSessionBus {
public:
    // `answersFirst`: the socket path of a real bus that answers the first connection; none when empty.
    explicit SilentSessionBus(std::string answersFirst = {});
    ~SilentSessionBus();
    SilentSessionBus(const SilentSessionBus&) = delete;
    SilentSessionBus& operator=(const SilentSessionBus&) = delete;

    bool Listening() const { return m_listening; }
    std::string Address() const { return "unix:path=" + Path(); }
    // An env(1) command that gives a program this bus; a program that hangs
    // on it is killed at the hang guard.
    std::string Environment() const;
    // Connections passed through to the real bus, and those held unanswered.
    int Answered() const { return m_answered; }
    int Held() const { return m_heldCount; }

private:
    std::string Path() const { return m_dir / "bus"; }
    void TakeConnections();
    void Take(int connection);

    TempDir m_dir;
    std::string m_answersFirst;
    int m_fd;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_heldCount{0};
    // The taker's until it is joined.
    std::vector<int> m_held;
    int m_client = -1;
    int m_upstream = -1;
    std::thread m_taker;
};

}  // namespace plenk::test
