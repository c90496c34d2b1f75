#pragma once
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <string>
#include <sys/types.h>

namespace plenk::test {

// A real sshd on a free loopback port for the life of the object: a fresh
// host key, SFTP only, chrooted into root(), log-in as the current user with
// a fresh key protected by `passPhrase`. Needs root (the chroot).
class SshServer final {
public:
    explicit SshServer(const std::string& passPhrase);
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    static bool CanRun();

    int port() const { return m_port; }
    std::string hostText() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string user() const;
    // What the client sees as "/".
    std::string root() const { return m_root; }
    std::string userKeyPath() const { return m_dir / "user_key"; }
    // A known_hosts line that names this server's host key.
    std::string knownHostsLine() const { return m_knownHostsLine; }
    std::string configPath() const { return m_dir / "sshd_config"; }

private:
    TempDir m_dir;
    std::string m_root;
    std::string m_knownHostsLine;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace plenk::test
