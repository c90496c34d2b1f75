#pragma once
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace plenk::test {

// The agent token of the tests: it must never show unmasked in a log line.
inline const std::string kToken = "AB12CD34-5678-90EF-ABCD-1234567890AB";

// A local service on loopback, the connection settings pointing at it, and
// the log lines captured.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fault in the operation's own reply shape ("error", "error:<CODE>",
    // "token_expired", "404", "500").
    void scriptFault(const std::string& operation, const std::string& fault, int times = 1);
    void pointAt(const std::string& host, int port, const std::string& protocol = "http");

    LocalService m_service;
    LogCapture m_log;
};

// "%XX" decoding, written apart from the encoder so the two check each other.
std::string PercentDecode(const std::string& text);

// "k=v&k=v" split in order, values decoded.
std::vector<std::pair<std::string, std::string>> DecodePairs(const std::string& encoded);

}  // namespace plenk::test
