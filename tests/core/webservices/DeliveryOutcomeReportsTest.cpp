// Outcome reports that the local service refuses because the session's token
// expired: kept, sent again in order after the same user's next log-in with
// that session's texts, dropped at another user's log-in or at the end.
#include "core/webservices/DeliveryOutcomeReports.h"
#include "tests/support/ServiceFixture.h"

#include <functional>

using namespace plenk;
using namespace plenk::test;

namespace {

std::string ContactOf(const std::string& token)
{
    return "<ContactSchema><AgentTokenID>" + token + "</AgentTokenID></ContactSchema>";
}

const std::string kOldToken = "11111111-2222-3333-4444-555555555555";
const std::string kNewToken = "66666666-7777-8888-9999-000000000000";

class DeliveryOutcomeReportsTest : public ServiceTest {
protected:
    // Each report as "operation mediaValueID token", in the order the service got them.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> received;
        for (const auto& request : m_service.requests()) {
            const std::string operation =
                request["operation"].is_string() ? request["operation"].get<std::string>() : "";
            if (operation.rfind("DownloadAsset_", 0) != 0) continue;
            const std::string contact = request["query"]["contactInfoXML"][0].get<std::string>();
            const std::string token = contact.find(kNewToken) != std::string::npos ? "new" : "old";
            received.push_back(operation + " " + request["query"]["mediaValueID"][0].get<std::string>() + " " + token);
        }
        return received;
    }

    // The session's way: the user named at once, what is kept for it sent after.
    void LogIn(const std::string& user, const std::string& token)
    {
        if (reports.LoggedIn(user)) reports.SendKept(token, ContactOf(token));
    }

    DeliveryOutcomeReports reports;
};

TEST_F(DeliveryOutcomeReportsTest, RefusedForAnExpiredTokenTheyWaitForTheSameUser)
{
    const std::vector<std::string> refused = {"DownloadAsset_Completed 11 old", "DownloadAsset_Failed 11 old",
                                              "DownloadAsset_Cancelled 12 old"};
    const struct {
        const char* after;
        std::function<void()> run;
        std::vector<std::string> sentAgain;
        const char* dropped;  // the log line's reason, null when nothing is dropped
    } cases[] = {
        {"the same user's log-in",
         [this] { LogIn("Ann", kNewToken); },
         {"DownloadAsset_Completed 11 new", "DownloadAsset_Failed 11 new", "DownloadAsset_Cancelled 12 new"},
         nullptr},
        {"another user's log-in",
         [this] { LogIn("Bob", kNewToken); },
         {},
         "another user logged in"},
        {"the program's end", [this] { reports.DropAll(); }, {}, "the program ends"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        m_service.reset();
        m_log.clear();
        LogIn("Ann", kOldToken);
        m_service.expireToken(kOldToken);
        EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Completed, 111, 11, 77}),
                  TokenExpired);
        EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Failed, 0, 11, 77}), TokenExpired);
        EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Cancelled, 0, 12, -5}),
                  TokenExpired);
        EXPECT_EQ(reports.KeptCount(), 3u);

        c.run();
        std::vector<std::string> expected = refused;
        expected.insert(expected.end(), c.sentAgain.begin(), c.sentAgain.end());
        EXPECT_EQ(Received(), expected);
        EXPECT_EQ(reports.KeptCount(), 0u);
        int droppedLines = 0;
        for (const std::string& line : m_log.lines())
            if (c.dropped &&
                line.find("refused for an expired token is dropped: " + std::string(c.dropped)) != std::string::npos)
                ++droppedLines;
        EXPECT_EQ(droppedLines, c.dropped ? 3 : 0);
    }
}

TEST_F(DeliveryOutcomeReportsTest, OtherAnswersAreNotKept)
{
    LogIn("Ann", kOldToken);
    scriptFault("DownloadAsset_Failed", "error:DB_DOWN");
    EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Failed, 0, 11, 77}), Success);
    scriptFault("DownloadAsset_Failed", "500");
    EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Failed, 0, 11, 77}), Failure);
    EXPECT_EQ(reports.KeptCount(), 0u);
}

}  // namespace
