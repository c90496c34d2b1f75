#include "core/settings/ConnectionSettings.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Base64.h"
#include "shell/app/logic/LogUpload.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {
class LogUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConnectionSettings connection;
        connection.protocol = "http";
        connection.host = m_service.host();
        connection.port = std::to_string(m_service.port());
        SetConnectionSettings(connection);
        m_now.tm_year = 2026 - 1900;
        m_now.tm_mon = 11;
        m_now.tm_mday = 11;
        m_now.tm_hour = 9;
        m_now.tm_min = 5;
        m_now.tm_sec = 3;
        RunCommand("mkdir -p '" + m_home.path() + "/data/logs'");
    }
    void TearDown() override { SetConnectionSettings({}); }

    int Upload()
    {
        return UploadTodaysLog(m_home.path(), m_now, [](const std::string& name, const std::string& text) {
            return UploadLogFile("TOKEN-1", "<ContactSchema/>", name, text);
        });
    }
    std::string LogPath() const { return TodaysLogPath(m_home.path(), m_now); }

    LocalService m_service;
    TempDir m_home;
    std::tm m_now{};
};
}  // namespace

TEST_F(LogUploadTest, TwoMebibytesAndOneByteGoInTwoPiecesThatDecodeToTheLog)
{
    EXPECT_EQ(LogUploadName(m_now), "9h-5m-3s_2026-12-11.log");
    EXPECT_EQ(LogPath(), m_home.path() + "/data/logs/2026-12-11.log");
    WriteRandomFile(LogPath(), kLogPieceSize + 1);

    EXPECT_EQ(Upload(), kLogUploaded);
    const auto requests = m_service.requestsOf("UploadLogFile");
    ASSERT_EQ(requests.size(), 2u);
    std::string joined;
    for (const auto& request : requests) {
        EXPECT_EQ(request["form"]["logFileName"][0], "9h-5m-3s_2026-12-11.log");
        std::string piece;
        ASSERT_TRUE(platform::Base64Decode(request["form"]["logData"][0].get<std::string>(), piece));
        joined += piece;
    }
    EXPECT_EQ(requests[1]["form"]["logData"][0].get<std::string>().size(), 4u);  // one byte
    WriteFile(m_home / "joined", joined);
    int status = -1;
    RunCommand("cmp '" + LogPath() + "' '" + m_home.path() + "/joined'", &status);
    EXPECT_EQ(status, 0);
}

TEST_F(LogUploadTest, ExactPieceEmptyMissingAndRefusedLogs)
{
    RunCommand("head -c " + std::to_string(kLogPieceSize) + " /dev/zero > '" + LogPath() + "'");
    EXPECT_EQ(Upload(), kLogUploaded);
    EXPECT_EQ(m_service.requestsOf("UploadLogFile").size(), 1u);

    m_service.reset();
    WriteFile(LogPath(), "");
    EXPECT_EQ(Upload(), kLogUploaded);
    EXPECT_EQ(m_service.requestsOf("UploadLogFile").size(), 0u);

    WriteFile(LogPath(), "line\n");
    m_service.setReply("UploadLogFile", "false");
    EXPECT_EQ(Upload(), kLogPieceFailed);
    EXPECT_EQ(m_service.requestsOf("UploadLogFile").size(), 5u);  // five attempts

    std::remove(LogPath().c_str());
    EXPECT_EQ(Upload(), kNoLogToday);
}
