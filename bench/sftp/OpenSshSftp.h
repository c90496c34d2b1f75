#pragma once
#include "tests/support/SshServer.h"

#include <string>

namespace plenk::bench {

// The cipher our SFTP layer prefers; OpenSSH's sftp is told to use it too.
constexpr const char* kBenchCipher = "aes128-gcm@openssh.com";

// OpenSSH's sftp running the commands of `batchFile` against the bench's
// sshd, checking its host key against `knownHosts`, quiet.
inline std::string OpenSshSftpCommand(const test::SshServer& server, const std::string& batchFile,
                                      const std::string& knownHosts)
{
    return "sftp -q -b '" + batchFile + "' -i '" + server.userKeyPath() + "' -P " + std::to_string(server.port()) +
           " -o UserKnownHostsFile='" + knownHosts +
           "' -o StrictHostKeyChecking=yes -o BatchMode=yes -o Ciphers=" + kBenchCipher + " " + server.user() +
           "@127.0.0.1 >/dev/null";
}

}  // namespace plenk::bench
