// The connection settings read as the web windows' proxy: the same proxy the
// program's own HTTP goes through.
#include "core/http/WebProxy.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {

struct ProxyCase {
    const char* host;
    const char* port;
    const char* user;
    const char* password;
    std::optional<WebProxy> expected;
    bool refused = false;  // an unusable entry gives an error, not a silent direct path
};

WebProxy Proxy(const char* host, std::uint16_t port, const char* user = "", const char* password = "")
{
    return WebProxy{host, port, user, password};
}

}  // namespace

TEST(WebProxyTest, SettingsTurnIntoTheProxyTheHttpSideUses)
{
    const ProxyCase cases[] = {
        {"", "", "", "", std::nullopt},
        {"  ", "8080", "u", "p", std::nullopt},
        {"proxy.example", "3128", "", "", Proxy("proxy.example", 3128)},
        {" proxy.example ", " 3128 ", "", "", Proxy("proxy.example", 3128)},
        {"proxy.example", "", "", "", Proxy("proxy.example", 1080)},
        {"proxy.example:8080", "", "", "", Proxy("proxy.example", 8080)},
        {"proxy.example:8080", "3128", "", "", Proxy("proxy.example", 3128)},
        {"http://proxy.example:8080/", "", "", "", Proxy("proxy.example", 8080)},
        {"10.0.0.5", "8080", "jane", "s3cret", Proxy("10.0.0.5", 8080, "jane", "s3cret")},
        // A password without a user is never sent.
        {"10.0.0.5", "8080", "", "s3cret", Proxy("10.0.0.5", 8080)},
        {"[fd00::1]:8080", "", "", "", Proxy("fd00::1", 8080)},
        {"fd00::1", "8080", "", "", Proxy("fd00::1", 8080)},
        {"proxy.example", "80a", "", "", std::nullopt, true},
        {"proxy.example", "0", "", "", std::nullopt, true},
        {"proxy.example", "70000", "", "", std::nullopt, true},
        {"proxy.example:x", "", "", "", std::nullopt, true},
        {"user@proxy.example", "8080", "", "", std::nullopt, true},
        {":8080", "", "", "", std::nullopt, true},
    };
    for (const ProxyCase& c : cases) {
        ConnectionSettings connection;
        connection.proxy_host = c.host;
        connection.proxy_port = c.port;
        connection.proxy_user = c.user;
        connection.proxy_pwd = c.password;
        std::string error;
        EXPECT_EQ(WebProxyOf(connection, &error), c.expected) << c.host << " / " << c.port;
        EXPECT_EQ(!error.empty(), c.refused) << c.host << " / " << c.port << ": " << error;
        // The reason names what was wrong but never the password.
        if (*c.password) {
            EXPECT_EQ(error.find(c.password), std::string::npos);
        }
    }
}
