#include "tests/support/SshServer.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk::test {
namespace {

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void Run(const std::string& command)
{
    int status = 0;
    RunCommand(command, &status);
    if (status != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

bool SshServer::CanRun() { return geteuid() == 0 && access("/usr/sbin/sshd", X_OK) == 0; }

std::string SshServer::user() const
{
    passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "root";
}

namespace {

// sshd takes a chroot only where every folder on the way is root's and
// writable by nobody else.
bool SafeForChroot(const std::filesystem::path& folder)
{
    for (auto p = folder;; p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) == 0 && (st.st_uid != 0 || (st.st_mode & 022))) return false;
        if (p == p.parent_path()) return true;
    }
}

// The build folder when it qualifies (it does not below /tmp), else a
// folder of root's own.
std::string ChrootBase()
{
    std::string build = std::string(PLENK_BINARY_DIR) + "/tests/sftp-roots";
    return SafeForChroot(PLENK_BINARY_DIR) ? build : std::string("/var/lib/plenk-tests/sftp-roots");
}

}  // namespace

SshServer::SshServer(const std::string& passPhrase)
{
    std::string base = ChrootBase();
    std::filesystem::create_directories(base);
    std::filesystem::permissions(base, std::filesystem::perms(0755));
    std::string pattern = base + "/root-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    std::filesystem::permissions(m_root, std::filesystem::perms(0755));
    std::filesystem::create_directories("/run/sshd");  // sshd's privilege separation folder

    Run("ssh-keygen -q -t ed25519 -N '' -C host -f " + Quote(m_dir / "host_key"));
    Run("ssh-keygen -q -t ed25519 -N " + Quote(passPhrase) + " -C user -f " + Quote(m_dir / "user_key"));
    Run("cp " + Quote(m_dir / "user_key.pub") + " " + Quote(m_dir / "authorized_keys"));
    std::string hostKey = ReadFile(m_dir / "host_key.pub");
    hostKey = hostKey.substr(0, hostKey.rfind(' '));  // type and key, without the comment

    // A port found free may be taken by a test running beside this one before
    // sshd binds it: sshd then ends at once, and another port is tried.
    for (int attempt = 1;; ++attempt) {
        m_port = FreeLoopbackPort();
        m_knownHostsLine = "[127.0.0.1]:" + std::to_string(m_port) + " " + hostKey + "\n";
        WriteFile(configPath(),
                  "Port " + std::to_string(m_port) + "\nListenAddress 127.0.0.1\nHostKey " + (m_dir / "host_key") +
                      "\nPidFile none\nUsePAM no\nPermitRootLogin prohibit-password\nPubkeyAuthentication yes\n"
                      "PasswordAuthentication no\nKbdInteractiveAuthentication no\nAuthorizedKeysFile " +
                      (m_dir / "authorized_keys") + "\nStrictModes no\nChrootDirectory " + m_root +
                      "\nForceCommand internal-sftp\nSubsystem sftp internal-sftp\nLogLevel ERROR\nMaxStartups 50\n");

        // The server's own messages go to a file beside its keys.
        m_pid = SpawnTiedToTest({"/usr/sbin/sshd", "-D", "-e", "-f", configPath()}, m_dir / "sshd.log");
        if (m_pid <= 0) throw std::runtime_error("cannot start sshd");
        if (WaitUntilListening(m_pid, m_port)) return;
        const bool portTaken = ReadFile(m_dir / "sshd.log").find("Address already in use") != std::string::npos;
        if (!portTaken || attempt == 3)
            throw std::runtime_error("sshd did not come up: " + ReadFile(m_dir / "sshd.log"));
    }
}

SshServer::~SshServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

}  // namespace plenk::test
