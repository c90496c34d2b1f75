#include "tests/updater/UpdateServer.h"

#include "core/settings/SettingsFile.h"
#include "tests/support/TestCa.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace plenk::test {

namespace {
const std::string kHandler = "PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx";
}

UpdateServer::UpdateServer()
{
    const std::string d = m_conf.path();
    // Without certificates nginx is not started and running() stays false, which is why tests
    // assert it before going on.
    if (!MakeTestCa(d)) return;
    int status = 0;
    RunCommand("printf 'u:%s\\n' \"$(openssl passwd -apr1 p)\" > '" + d + "/htpasswd'", &status);
    std::filesystem::create_directories(m_files / kHandler);
    std::filesystem::create_directories(m_files / "PLENK.WebApp.Public/App");
    m_httpPort = FreeLoopbackPort();
    // The first port is not in use yet, so the second call may return the same number again.
    do m_httpsPort = FreeLoopbackPort();
    while (m_httpsPort == m_httpPort);
    // The services location passes requests to the local service, and the rest comes from the
    // files folder. A limit_rate of 0 means no limit, so the App location is slow only for the one
    // user agent.
    m_nginx = StartNginx(d, m_httpPort,
                         "  listen 127.0.0.1:" + std::to_string(m_httpsPort) +
                             " ssl;\n"
                             "  server_name localhost;\n"
                             "  ssl_certificate " +
                             d + "/server.pem; ssl_certificate_key " + d +
                             "/server.key;\n"
                             "  root " +
                             m_files.path() +
                             ";\n"
                             "  location /PLENK.WebApp.Public/Services/ { proxy_pass http://127.0.0.1:" +
                             std::to_string(m_service.port()) +
                             "; }\n"
                             "  location /" +
                             kHandler + "/private { auth_basic updates; auth_basic_user_file " + d +
                             "/htpasswd; }\n"
                             "  location /" +
                             kHandler +
                             "/slow { limit_rate 2m; }\n"
                             "  location /PLENK.WebApp.Public/App/ {\n"
                             "    set $rate 0;\n"
                             "    if ($http_user_agent = \"dripping\") { set $rate 256; }\n"
                             "    limit_rate $rate;\n"
                             "  }\n");
    setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
}

UpdateServer::~UpdateServer() { unsetenv("SSL_CERT_FILE"); }

std::string UpdateServer::HandlerPath(const std::string& directory, const std::string& name) const
{
    // On Linux the backslash is an ordinary character in a file name. Folder "5.1.0" and name
    // "a.bin" give one file called "5.1.0\a.bin" directly inside the handler folder, and
    // "private\a.bin" still falls under the location that begins with "/private".
    return m_files / (kHandler + "/" + (directory.empty() ? name : directory + "\\" + name));
}

std::string UpdateServer::ServeUpdateFile(const std::string& directory, const std::string& name, long long size)
{
    std::string path = HandlerPath(directory, name);
    WriteRandomFile(path, size);
    return path;
}

std::string UpdateServer::InstallerPath() const { return m_files / "PLENK.WebApp.Public/App/InstallPlenkApp"; }

std::string UpdateServer::AccessLog() const { return ReadFile(m_conf / "access.log"); }

int UpdateServer::CountRequests(const std::string& text) const
{
    std::istringstream lines(AccessLog());
    int count = 0;
    // Counts lines, not occurrences: a request whose line holds the text twice adds one.
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

UpdateConnection UpdateServer::Connection(const std::string& home, const std::string& scheme) const
{
    UpdateConnection connection;
    connection.homeDir = home;
    connection.agentText = "AGENT-TOKEN-0001";
    connection.server.protocol = scheme;
    // The certificate check compares names, so https has to use "localhost", while plain http can
    // use the address.
    connection.server.host = scheme == "https" ? "localhost" : "127.0.0.1";
    connection.server.port = std::to_string(scheme == "https" ? m_httpsPort : m_httpPort);
    return connection;
}

UpdaterHome::UpdaterHome()
{
    EnsureHomeLayout(m_dir.path());
    std::filesystem::create_directories(m_dir / "data/tmp");
}

}  // namespace plenk::test
