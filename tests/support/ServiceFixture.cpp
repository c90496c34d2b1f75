/*
 * Points the global connection settings at the fixture's own service before each test, then
 * searches the captured log for the token and puts the settings back to defaults. The decoders
 * turn encoded text back into plain pairs.
 */
#include "tests/support/ServiceFixture.h"

#include "core/settings/ConnectionSettings.h"

#include <nlohmann/json.hpp>

namespace plenk::test {

void ServiceTest::SetUp() { pointAt(m_service.host(), m_service.port()); }

void ServiceTest::TearDown()
{
    for (const auto& line : m_log.lines())
        EXPECT_EQ(line.find(kToken), std::string::npos) << "token in the clear: " << line;
    SetConnectionSettings({});
}

void ServiceTest::pointAt(const std::string& host, int port, const std::string& protocol)
{
    // Starts from the current settings, so fields other than protocol, host and port keep their
    // values.
    ConnectionSettings connection = GetConnectionSettings();
    connection.protocol = protocol;
    connection.host = host;
    connection.port = std::to_string(port);
    SetConnectionSettings(connection);
}

void ServiceTest::scriptFault(const std::string& operation, const std::string& fault, int times)
{
    m_service.scriptFault(operation, fault, times);
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "%41" becomes "A"; a "%" with fewer than two characters after it is kept as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> DecodePairs(const std::string& encoded)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // Splitting comes before decoding, so a "%26" stays inside its value. Empty text gives no
    // pairs; "a=1&" gives a=1 and then an empty pair.
    while (start <= encoded.size() && !encoded.empty()) {
        size_t end = encoded.find('&', start);
        std::string pair = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = pair.find('=');
        pairs.emplace_back(pair.substr(0, equals),
                           equals == std::string::npos ? std::string() : PercentDecode(pair.substr(equals + 1)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pairs;
}

}  // namespace plenk::test
