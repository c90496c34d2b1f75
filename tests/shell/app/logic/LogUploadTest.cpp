/*
 * Sends the day's log to a local HTTP service and compares the result code with the requests that
 * the service recorded. UploadTodaysLog finds the file by date, cuts it into pieces of at most
 * kLogPieceSize bytes and passes each to a callback, which posts it. The fixture fixes the date
 * and time, so both the file's path and its upload name are known beforehand.
 */
#include "core/settings/ConnectionSettings.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Base64.h"
#include "shell/app/logic/LogUpload.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LocalService.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
        // std::tm counts years from 1900 and months from 0, so month 11 is December and the date
        // is 2026-12-11.
        m_now.tm_year = 2026 - 1900;
        m_now.tm_mon = 11;
        m_now.tm_mday = 11;
        m_now.tm_hour = 9;
        m_now.tm_min = 5;
        m_now.tm_sec = 3;
        RunCommand("mkdir -p '" + m_home.path() + "/data/logs'");
    }
    // The connection settings outlive the fixture, so they are put back before the service they
    // point at goes away.
    void TearDown() override { SetConnectionSettings({}); }

    int Upload()
    {
        // The callback supplies the token and the contact data; UploadTodaysLog itself only gets
        // the home folder and the time.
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
    // One byte over the limit is the smallest log that needs a second piece.
    WriteRandomFile(LogPath(), kLogPieceSize + 1);

    EXPECT_EQ(Upload(), kLogUploaded);
    const auto requests = m_service.requestsOf("UploadLogFile");
    ASSERT_EQ(requests.size(), 2u);
    // Each piece is a base64 text of its own and may end in padding, so the pieces are decoded one
    // by one and only then joined.
    std::string joined;
    for (const auto& request : requests) {
        EXPECT_EQ(request["form"]["logFileName"][0], "9h-5m-3s_2026-12-11.log");
        std::string piece;
        ASSERT_TRUE(platform::Base64Decode(request["form"]["logData"][0].get<std::string>(), piece));
        joined += piece;
    }
    // Base64 writes four characters for every three bytes begun, so a single byte becomes two
    // characters and two padding signs.
    EXPECT_EQ(requests[1]["form"]["logData"][0].get<std::string>().size(), 4u);  // one byte
    WriteFile(m_home / "joined", joined);
    int status = -1;
    RunCommand("cmp '" + LogPath() + "' '" + m_home.path() + "/joined'", &status);
    EXPECT_EQ(status, 0);
}

TEST_F(LogUploadTest, ExactPieceEmptyMissingAndRefusedLogs)
{
    // A log of exactly one piece must not be followed by an empty second one.
    RunCommand("head -c " + std::to_string(kLogPieceSize) + " /dev/zero > '" + LogPath() + "'");
    EXPECT_EQ(Upload(), kLogUploaded);
    EXPECT_EQ(m_service.requestsOf("UploadLogFile").size(), 1u);

    m_service.reset();
    WriteFile(LogPath(), "");
    // An empty log counts as uploaded, yet no request is made for it.
    EXPECT_EQ(Upload(), kLogUploaded);
    EXPECT_EQ(m_service.requestsOf("UploadLogFile").size(), 0u);

    WriteFile(LogPath(), "line\n");
    m_service.setReply("UploadLogFile", "false");
    // The log fits in one piece, so all the requests counted below are attempts at that same
    // piece.
    EXPECT_EQ(Upload(), kLogPieceFailed);
    EXPECT_EQ(m_service.requestsOf("UploadLogFile").size(), 5u);  // five attempts

    std::remove(LogPath().c_str());
    EXPECT_EQ(Upload(), kNoLogToday);
}

// Only a regular file (or a link to one) at the day's name is a log: nothing
// else is waited on (a FIFO without a writer), read without end (/dev/zero)
// or taken for an empty log that was uploaded.
TEST_F(LogUploadTest, OnlyARegularFileAtTheDaysNameIsALog)
{
    struct Case {
        std::string kind;
        std::string path;  // what is put at the day's name
        int result;
        std::size_t pieces;
    };
    TempDir made;
    std::vector<Case> cases;
    for (const SpecialFile& special : MakeSpecialFiles(made, "log"))
        cases.push_back({special.kind, special.path, kNoLogToday, 0});
    ASSERT_EQ(mkdir((made / "a-folder").c_str(), 0700), 0);
    // The link's target is spelled from the folder's own path, so it still leads there once the
    // link has been renamed into the logs folder.
    ASSERT_EQ(symlink((made / "a-folder").c_str(), (made / "to-folder.log").c_str()), 0);
    ASSERT_EQ(symlink((made / "missing.log").c_str(), (made / "to-nothing.log").c_str()), 0);
    WriteFile(made / "empty.log", "");
    WriteFile(made / "lines.log", "line\n");
    ASSERT_EQ(symlink((made / "lines.log").c_str(), (made / "to-lines.log").c_str()), 0);
    cases.insert(cases.end(), {{"link to a folder", made / "to-folder.log", kNoLogToday, 0},
                               {"link to nothing", made / "to-nothing.log", kNoLogToday, 0},
                               {"empty file", made / "empty.log", kLogUploaded, 0},
                               {"link to a file", made / "to-lines.log", kLogUploaded, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        m_service.reset();
        // rename moves a link itself, not what it points to, so each kind arrives unchanged at the
        // day's name.
        ASSERT_EQ(std::rename(c.path.c_str(), LogPath().c_str()), 0);
        // The upload runs on a thread of its own, so one that blocks shows up as a timeout here
        // instead of stopping the test.
        auto upload = std::async(std::launch::async, [this] { return Upload(); });
        if (upload.wait_for(std::chrono::milliseconds(kHangGuardMs)) != std::future_status::ready) {
            ADD_FAILURE() << "the upload still waits";
            // A writer lets an open waiting on the FIFO go, so the suite goes on.
            const int writer = open(LogPath().c_str(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK the open fails at once when nobody is reading the FIFO, so there may
            // be nothing to close.
            if (writer >= 0) close(writer);
        }
        // get() waits without a limit, so it has to come after a stuck open has been let go.
        EXPECT_EQ(upload.get(), c.result);
        EXPECT_EQ(m_service.requestsOf("UploadLogFile").size(), c.pieces);
        std::filesystem::remove(LogPath());
    }
}
