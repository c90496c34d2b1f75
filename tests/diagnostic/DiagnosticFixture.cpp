/*
 * Sets up and tears down what the diagnostic tests share, and reads back what a run left behind.
 * The constructor writes the test file before it starts the local service on that folder, then
 * points TMPDIR at the fixture's own folder. After a run, tests look at the log lines and at the
 * service's request list, while the configuration helpers decide which hosts and ports the checks
 * are sent to.
 */
#include "tests/diagnostic/DiagnosticFixture.h"

#include <cstdlib>
#include <fstream>

namespace plenk::test {

DiagnosticTest::DiagnosticTest()
{
    WriteFile(m_data / "PlenkDiagnosticTest.txt", kTestBytes);
    m_service = std::make_unique<LocalService>(m_data.path());
    m_log = std::make_unique<diag::ResultLog>(m_logs / "PLENKDIAGRESULTS_test.log");
    if (const char* tmp = std::getenv("TMPDIR")) m_savedTmp = tmp;
    setenv("TMPDIR", m_tmp.path().c_str(), 1);
}

DiagnosticTest::~DiagnosticTest()
{
    // TMPDIR belongs to the whole process, so it is put back before the next test. With no saved
    // value it is removed rather than set to an empty string.
    if (m_savedTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", m_savedTmp.c_str(), 1);
}

diag::DiagnosticTimings DiagnosticTest::ShortTimings()
{
    diag::DiagnosticTimings timings;
    timings.connect = std::chrono::seconds(5);
    timings.receive = std::chrono::seconds(2);
    timings.restartPause = std::chrono::milliseconds(50);
    timings.httpConnectMs = 5000;
    timings.httpReceiveMs = 5000;
    return timings;
}

std::vector<std::string> DiagnosticTest::LogLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_log->Path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<nlohmann::json> DiagnosticTest::Requests(const std::string& operation) const
{
    std::vector<nlohmann::json> found;
    // An entry without an "operation" field compares as an empty string instead of throwing.
    for (const auto& entry : m_service->requests())
        if (entry.value("operation", std::string()) == operation) found.push_back(entry);
    return found;
}

void DiagnosticTest::ScriptConfiguration(const std::string& body)
{
    m_service->setReply("GetDiagnosticConfiguration", body, 200, false, 1);
}

std::string DiagnosticTest::Configuration(const std::string& token, const std::string& downloadHost,
                                          const std::string& fileName, int downloadPort, int uploadPort) const
{
    // A port of 0 stands for the local service's own port, so a test overrides just the port it
    // wants to break.
    return "<DiagnosticConfiguration><socketGuid>" + token + "</socketGuid><downloadSocketHost>" + downloadHost +
           "</downloadSocketHost><downloadSocketPort>" +
           std::to_string(downloadPort ? downloadPort : m_service->downloadPort()) +
           "</downloadSocketPort><uploadSocketHost>127.0.0.1</uploadSocketHost><uploadSocketPort>" +
           std::to_string(uploadPort ? uploadPort : m_service->awardPort()) + "</uploadSocketPort><fileName>" + fileName +
           "</fileName></DiagnosticConfiguration>";
}

}  // namespace plenk::test
