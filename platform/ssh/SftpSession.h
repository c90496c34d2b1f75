#pragma once
#include "platform/ssh/SftpTransfer.h"
#include "platform/ssh/TransferWatchdog.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <memory>
#include <string>

namespace plenk::platform::ssh {

// One authenticated SFTP connection, guarded by a watchdog for its whole life.
class SftpSession final {
public:
    explicit SftpSession(const std::atomic<bool>& cancel);
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    // Connects, checks the host key, authenticates with the key and opens
    // SFTP. False with `error` set on any failure.
    bool Open(const SftpEndpoint& endpoint, const SftpOptions& options, std::string& error);

    sftp_session sftp() const { return m_sftp; }
    TransferWatchdog& watchdog() { return *m_watchdog; }
    // The error of the last failed call, with the reason a watchdog gave.
    std::string LastError(const std::string& what) const;

private:
    bool VerifyHostKey(std::string& error);
    bool Authenticate(const SftpEndpoint& endpoint, std::string& error);

    const std::atomic<bool>& m_cancel;
    int m_socket = -1;     // ours, watched by the watchdog
    int m_sshSocket = -1;  // the duplicate libssh uses
    bool m_connectStarted = false;
    ssh_session m_ssh = nullptr;
    sftp_session m_sftp = nullptr;
    std::unique_ptr<TransferWatchdog> m_watchdog;
};

}  // namespace plenk::platform::ssh
