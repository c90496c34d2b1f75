#pragma once
#include "diagnostic/logic/DiagnosticChecks.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace plenk::test {

// A local service whose socket download server holds the 25-byte test file,
// a result log in a folder of the test's own, short pauses, and TMPDIR
// pointing at a folder the test can look into afterwards.
class DiagnosticTest : public ::testing::Test {
protected:
    DiagnosticTest();
    ~DiagnosticTest() override;

    diag::ServiceAddress Service() const { return {false, "127.0.0.1", std::to_string(m_service->port())}; }
    static diag::DiagnosticTimings ShortTimings();
    std::vector<std::string> LogLines() const;
    // Entries of the request log of the given operation.
    std::vector<nlohmann::json> Requests(const std::string& operation) const;
    // Scripts the configuration reply (plain markup).
    void ScriptConfiguration(const std::string& body);
    std::string Configuration(const std::string& token, const std::string& downloadHost,
                              const std::string& fileName = "PlenkDiagnosticTest.txt", int downloadPort = 0,
                              int uploadPort = 0) const;

    static constexpr const char* kTestBytes = "PLENK diagnostic test 25\n";  // 25 bytes
    TempDir m_data;
    TempDir m_logs;
    TempDir m_tmp;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<diag::ResultLog> m_log;
    std::string m_savedTmp;
};

}  // namespace plenk::test
