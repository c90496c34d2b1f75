#pragma once
// A session bus daemon of the test's own with the stand-in keyring
// (tests/platform/secrets/late_keyring.py) on it, which the test process
// itself never connects to: the programs under test reach it as a child
// process does, through its address. The test can end it and start a new one
// at the same socket, its keyring started afresh and empty, as a session bus
// that restarts.
#include <string>
#include <sys/types.h>

namespace plenk::test {

class KeyringBusDaemon final {
public:
    // Starts the daemon and its keyring at a socket in `dir`; without
    // `withKeyring`, a bus with no keyring on it.
    explicit KeyringBusDaemon(std::string dir, bool withKeyring = true);
    ~KeyringBusDaemon();
    KeyringBusDaemon(const KeyringBusDaemon&) = delete;
    KeyringBusDaemon& operator=(const KeyringBusDaemon&) = delete;

    // True once the keyring owns its name on the bus (without one, once the bus listens).
    bool Ready() const { return m_ready; }
    std::string SocketPath() const { return m_dir + "/bus"; }
    std::string Address() const { return "unix:path=" + SocketPath(); }
    // What the daemons and keyrings started here said, for a failure's message.
    std::string Said() const;

    // One of the stand-in keyring's control calls (HoldAnswers, ReleaseAnswers
    // ...), made through the bus; true when the keyring took it.
    bool Control(const std::string& method) const;

    // Stops the daemon (it takes connections and answers none) and lets it go on.
    void Stop() const;
    void Continue() const;
    // Ends the daemon and its keyring and waits until both are gone: nothing
    // listens at the socket any more.
    void End();
    // A new daemon at the same socket, with a new keyring; true once it is ready.
    bool Start();

private:
    std::string m_dir;
    bool m_withKeyring;
    pid_t m_daemon = -1;
    pid_t m_keyring = -1;
    bool m_ready = false;
};

}  // namespace plenk::test
