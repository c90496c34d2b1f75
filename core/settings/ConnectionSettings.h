#pragma once
#include <string>

namespace plenk {

// The process-wide connection texts that every web operation and socket
// transfer reads. The settings load is their only writer; readers take a
// consistent copy, so a reload never tears a value under a running worker.
struct ConnectionSettings {
    std::string session_user_login;
    std::string protocol;
    std::string host;
    std::string port;
    std::string web_root;
    std::string proxy_host;
    std::string proxy_port;
    std::string proxy_user;
    std::string proxy_pwd;
};

ConnectionSettings GetConnectionSettings();
void SetConnectionSettings(const ConnectionSettings& settings);

}  // namespace plenk
