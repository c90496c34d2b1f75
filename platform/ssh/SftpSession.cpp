/*
 * Builds an authenticated SFTP connection in fixed steps: TCP connect, watchdog, SSH handshake,
 * host key check, key log-in, SFTP start. Open runs them in that order and stops at the first
 * failure, leaving what it has made so far to the destructor, which releases it whatever stage was
 * reached. The cancel flag is shared by the connect loop, the watchdog and LastError, so a broken
 * step can be told as cancelled or stalled rather than as a plain connection error.
 */
#include "platform/ssh/SftpSession.h"

#include "platform/net/SocketIo.h"
#include "platform/ssh/HostAddress.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plenk::platform::ssh {
namespace {

// Sessions may be opened on several threads at once; call_once makes the others wait until the
// first has finished ssh_init.
void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// A TCP connection to the host within `timeout`; -1 with `error` set. A
// cancel ends the attempt at once rather than at the time-out.
int ConnectTcp(const HostAddress& address, std::chrono::milliseconds timeout, const std::atomic<bool>& cancel,
               std::string& error)
{
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string port = std::to_string(address.port);
    if (int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = "cannot resolve " + address.host + ": " + gai_strerror(rc);
        return -1;
    }
    int sock = -1;
    // Tries the resolved addresses in order until one connects or a cancel comes; `error` keeps
    // the reason of the last address that failed to connect.
    for (addrinfo* ai = found; ai && sock < 0 && !cancel; ai = ai->ai_next) {
        sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (sock < 0) continue;
        bool connected = connect(sock, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS)
            connected = FinishConnect(sock, timeout, [&cancel] { return cancel.load(); });
        if (!connected) {
            error = "cannot connect to " + address.host + ":" + port + ": " + std::strerror(errno);
            close(sock);
            sock = -1;
        }
    }
    freeaddrinfo(found);
    if (sock < 0 && cancel) error = "cancelled";
    if (sock >= 0) {
        // Non-blocking mode served only to let the connect be bounded and cancelled. The duplicate
        // made in Open shares the socket, so this flag and TCP_NODELAY hold for it too.
        fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);
        // Read requests and window updates are small packets: held back by
        // Nagle until the server's delayed acknowledgement, they leave the
        // link idle for tens of milliseconds at a time.
        int on = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return sock;
}

// An endpoint's key is either the key's own text or the path of a key file; the PEM opening line
// tells them apart.
bool IsKeyText(const std::string& key) { return key.find("-----BEGIN ") != std::string::npos; }

}  // namespace

SftpSession::SftpSession(const std::atomic<bool>& cancel) : m_cancel(cancel) {}

// Takes things down in dependency order: SFTP before the SSH session it runs on, and the watchdog
// before the socket it watches. Each member is tested first, since Open may have stopped at any
// step.
SftpSession::~SftpSession()
{
    if (m_sftp) sftp_free(m_sftp);
    if (m_ssh) {
        // libssh closes its socket itself after a connection error, but not
        // otherwise: what it still holds is closed here.
        socket_t held = m_connectStarted ? ssh_get_fd(m_ssh) : m_sshSocket;
        ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
        if (held != SSH_INVALID_SOCKET) close(held);
    } else if (m_sshSocket >= 0) {
        close(m_sshSocket);
    }
    m_watchdog.reset();
    if (m_socket >= 0) close(m_socket);
}

// Call it once per object: a second call would overwrite the sockets and sessions held.
// `watchdog()` may be used only after this has returned true.
bool SftpSession::Open(const SftpEndpoint& endpoint, const SftpOptions& options, std::string& error)
{
    InitLibrary();
    auto address = ParseHostAddress(endpoint.host);
    if (!address) {
        error = "bad transfer host \"" + endpoint.host + "\"";
        return false;
    }
    m_socket = ConnectTcp(*address, options.connectTimeout, m_cancel, error);
    if (m_socket < 0) return false;
    // libssh gets a duplicate; ours stays open until the watchdog has ended,
    // so the watchdog never shuts down a descriptor number reused elsewhere.
    m_sshSocket = fcntl(m_socket, F_DUPFD_CLOEXEC, 0);
    if (m_sshSocket < 0) {
        error = std::string("cannot use the socket: ") + std::strerror(errno);
        return false;
    }
    // Started before the handshake so that the blocking libssh calls below are covered as well.
    // Shutting down `m_socket` also ends the connection for the duplicate, which is what makes a
    // stuck call return.
    m_watchdog = std::make_unique<TransferWatchdog>(m_socket, options.stallTimeout, m_cancel);

    m_ssh = ssh_new();
    if (!m_ssh) {
        error = "cannot create an SSH session";
        return false;
    }
    bool no = false;
    // libssh is given whole seconds here, and at least one: 2500 ms become 2, and 500 ms become 1
    // instead of 0.
    long timeoutSeconds = std::max<long>(1, static_cast<long>(options.connectTimeout.count() / 1000));
    // An unset file becomes /dev/null, so that libssh does not fall back on its default
    // known_hosts files. With both unset no host key is known, and VerifyHostKey refuses the
    // connection.
    std::string knownHosts = options.knownHostsFile.empty() ? "/dev/null" : options.knownHostsFile;
    std::string userKnownHosts = options.userKnownHostsFile.empty() ? "/dev/null" : options.userKnownHostsFile;
    // AES-GCM first: with AES-NI it is the fastest cipher both ends offer.
    const char* ciphers =
        "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr";
    ssh_options_set(m_ssh, SSH_OPTIONS_FD, &m_sshSocket);
    if (ssh_options_set(m_ssh, SSH_OPTIONS_HOST, address->host.c_str()) != 0 ||
        ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &address->port) != 0 ||
        ssh_options_set(m_ssh, SSH_OPTIONS_USER, endpoint.user.c_str()) != 0 ||
        // The user's ssh_config must not redirect us or turn checks off.
        ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &no) != 0 ||
        ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) != 0 ||
        ssh_options_set(m_ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, userKnownHosts.c_str()) != 0 ||
        ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeoutSeconds) != 0 ||
        ssh_options_set(m_ssh, SSH_OPTIONS_CIPHERS_C_S, ciphers) != 0 ||
        ssh_options_set(m_ssh, SSH_OPTIONS_CIPHERS_S_C, ciphers) != 0) {
        error = LastError("cannot set the SSH options");
        return false;
    }
    // Set before the call, not after it: even when ssh_connect fails, the destructor must ask
    // libssh which descriptor it still holds.
    m_connectStarted = true;
    if (ssh_connect(m_ssh) != SSH_OK) {
        error = LastError("SSH handshake with " + endpoint.host + " failed");
        return false;
    }
    m_watchdog->Touch();
    // The order matters: the user's key is used only towards a host whose own key has been
    // checked.
    if (!VerifyHostKey(error) || !Authenticate(endpoint, error)) return false;
    m_watchdog->Touch();

    m_sftp = sftp_new(m_ssh);
    if (!m_sftp || sftp_init(m_sftp) != SSH_OK) {
        error = LastError("cannot start SFTP");
        return false;
    }
    m_watchdog->Touch();
    return true;
}

// Passes only a key that known_hosts already lists. An unknown host is refused, not learnt, and
// nothing is written to the file.
bool SftpSession::VerifyHostKey(std::string& error)
{
    switch (ssh_session_is_known_server(m_ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            return true;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            error = "the host key of the transfer host has changed: refusing the connection";
            return false;
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            error = "the host key of the transfer host is not in known_hosts: refusing the connection";
            return false;
        default:
            error = LastError("cannot check the host key");
            return false;
    }
}

bool SftpSession::Authenticate(const SftpEndpoint& endpoint, std::string& error)
{
    const char* passPhrase = endpoint.passPhrase.empty() ? nullptr : endpoint.passPhrase.c_str();
    ssh_key key = nullptr;
    int rc = IsKeyText(endpoint.key)
                 ? ssh_pki_import_privkey_base64(endpoint.key.c_str(), passPhrase, nullptr, nullptr, &key)
                 : ssh_pki_import_privkey_file(endpoint.key.c_str(), passPhrase, nullptr, nullptr, &key);
    if (rc != SSH_OK) {
        error = "cannot read the private key (wrong pass phrase, or not a key)";
        return false;
    }
    // Only full success counts: a server that takes the key but wants a further log-in step gives
    // a partial result, which is treated as a refusal.
    rc = ssh_userauth_publickey(m_ssh, nullptr, key);
    ssh_key_free(key);
    if (rc != SSH_AUTH_SUCCESS) {
        error = LastError("the transfer host refused the key of user \"" + endpoint.user + "\"");
        return false;
    }
    return true;
}

// The cancel and the stall come first because the shut-down socket they cause would otherwise show
// up only as libssh's report of a lost connection.
std::string SftpSession::LastError(const std::string& what) const
{
    if (m_cancel) return what + ": cancelled";
    if (m_watchdog && m_watchdog->stalled()) return what + ": no progress within the time-out";
    std::string detail = m_ssh ? ssh_get_error(m_ssh) : "";
    return detail.empty() ? what : what + ": " + detail;
}

}  // namespace plenk::platform::ssh
