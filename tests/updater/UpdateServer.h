#pragma once
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "updater/logic/HttpGetToFile.h"

#include <memory>
#include <string>

namespace plenk::test {

// The service as the updater meets it: nginx on one http and one https port
// (a certificate for "localhost" from a test CA, trusted through
// SSL_CERT_FILE while the object lives) serving the update files and the
// installer, passing the web operations on to the local service. Update
// folder "private" needs Basic authentication; folder "slow" is sent at 2 MiB/s;
// the installer and its signature drip at 256 bytes/s to the user agent
// "dripping".
class UpdateServer final {
public:
    UpdateServer();
    ~UpdateServer();

    bool running() const { return m_nginx && m_nginx->running(); }
    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    LocalService& service() { return m_service; }
    const std::string& confDir() const { return m_conf.path(); }

    // Puts a file of `size` random bytes where the update handler serves
    // (directory + "\" + name); returns its path on disk.
    std::string ServeUpdateFile(const std::string& directory, const std::string& name, long long size);
    std::string InstallerPath() const;
    std::string HandlerPath(const std::string& directory, const std::string& name) const;

    // How many requests nginx logged whose line holds `text`.
    int CountRequests(const std::string& text) const;
    std::string AccessLog() const;

    // A connection to this server: "http" or "https" (as "localhost").
    UpdateConnection Connection(const std::string& home, const std::string& scheme) const;

private:
    LocalService m_service;
    TempDir m_conf;
    TempDir m_files;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::unique_ptr<ServerProcess> m_nginx;
};

// A home folder with data/config/config.xml as shipped and data/tmp.
class UpdaterHome final {
public:
    UpdaterHome();
    const std::string& path() const { return m_dir.path(); }
    std::string operator/(const std::string& name) const { return m_dir / name; }

private:
    TempDir m_dir;
};

}  // namespace plenk::test
