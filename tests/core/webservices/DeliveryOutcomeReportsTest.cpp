// Outcome reports that the local service does not take (the session's token
// expired, its error reply, no answer): kept, sent again in order at the next
// check or after the same user's next log-in with that session's texts,
// dropped at another user's log-in or at the end.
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
                line.find("kept to be sent again is dropped: " + std::string(c.dropped)) != std::string::npos)
                ++droppedLines;
        EXPECT_EQ(droppedLines, c.dropped ? 3 : 0);
    }
}

// Whatever the service did not take is kept like a report refused for an
// expired token, and sent again in order: its error reply (with a code or
// without) and a request that got no answer. Only a report it took is not.
TEST_F(DeliveryOutcomeReportsTest, AReportTheServiceDidNotTakeIsKeptAndSentAgain)
{
    LogIn("Ann", kOldToken);
    m_service.scriptFault("DownloadAsset_Cancelled", "error", 1, "The report cannot be stored");
    EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Cancelled, 0, 12, 77}), ErrorReply);
    m_service.scriptFault("DownloadAsset_Failed", "error:DB_DOWN");
    EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Failed, 0, 13, 77}), ErrorReply);
    m_service.scriptFault("DownloadAsset_Failed", "500");
    EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Failed, 0, 14, 77}), Failure);
    EXPECT_EQ(reports.Report(kOldToken, ContactOf(kOldToken), {DeliveryOutcome::Failed, 0, 15, 77}), Success);
    EXPECT_EQ(reports.KeptCount(), 3u);
    EXPECT_TRUE(m_log.contains("HTTPGET on DownloadAsset_Cancelled returned an Error - The report cannot be stored"));
    EXPECT_TRUE(m_log.contains("DownloadAsset_Cancelled of mediaValueID 12 not taken by the service: sent again"));
    EXPECT_TRUE(m_log.contains("DownloadAsset_Failed of mediaValueID 14 got no answer from the service: sent again"));

    // Sent again at the next check, in order; one not taken again stays for the one after.
    m_service.scriptFault("DownloadAsset_Failed", "error");
    std::size_t taken = 0;
    EXPECT_EQ(reports.SendKept(kNewToken, ContactOf(kNewToken), &taken), 0u);
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(reports.KeptCount(), 1u);
    EXPECT_EQ(reports.SendKept(kNewToken, ContactOf(kNewToken), &taken), 0u);
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(reports.KeptCount(), 0u);
    EXPECT_EQ(Received(), (std::vector<std::string>{"DownloadAsset_Cancelled 12 old", "DownloadAsset_Failed 13 old",
                                                    "DownloadAsset_Failed 14 old", "DownloadAsset_Failed 15 old",
                                                    "DownloadAsset_Cancelled 12 new", "DownloadAsset_Failed 13 new",
                                                    "DownloadAsset_Failed 14 new", "DownloadAsset_Failed 13 new"}));
}

// A kept report never goes out after a later report of its delivery was
// taken: it is dropped, one log line, whether the later one was taken at
// once, when sent again from the queue, or elsewhere (a delivery's record).
// The kept reports of other deliveries stay and go out.
TEST_F(DeliveryOutcomeReportsTest, AKeptReportIsDroppedOnceALaterOneOfItsDeliveryWasTaken)
{
    const std::string old = ContactOf(kOldToken), renewed = ContactOf(kNewToken);
    const struct {
        const char* later;
        std::function<void()> run;
        std::vector<std::string> sent;  // after the Cancelled of 11 and 12, both refused
        const char* dropped;            // the report dropped
    } cases[] = {
        {"a Completed taken at once",
         [&] { EXPECT_EQ(reports.Report(kOldToken, old, {DeliveryOutcome::Completed, 111, 11, 77}), Success); },
         {"DownloadAsset_Completed 11 old", "DownloadAsset_Cancelled 12 new"},
         "DownloadAsset_Cancelled of mediaValueID 11"},
        {"a Failed refused, then taken when sent again while the Cancelled is refused again",
         [&] {
             m_service.scriptFault("DownloadAsset_Failed", "500");
             EXPECT_EQ(reports.Report(kOldToken, old, {DeliveryOutcome::Failed, 0, 11, 77}), Failure);
             m_service.scriptFault("DownloadAsset_Cancelled", "error");
             reports.SendKept(kNewToken, renewed);
         },
         {"DownloadAsset_Failed 11 old", "DownloadAsset_Cancelled 11 new", "DownloadAsset_Cancelled 12 new",
          "DownloadAsset_Failed 11 new"},
         "DownloadAsset_Cancelled of mediaValueID 11"},
        {"a report of the delivery's record taken",
         [&] { reports.LaterReportTaken(11); },
         {"DownloadAsset_Cancelled 12 new"},
         "DownloadAsset_Cancelled of mediaValueID 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.later);
        m_service.reset();
        m_log.clear();
        LogIn("Ann", kOldToken);
        m_service.scriptFault("DownloadAsset_Cancelled", "500", 2);
        EXPECT_EQ(reports.Report(kOldToken, old, {DeliveryOutcome::Cancelled, 0, 11, 77}), Failure);
        EXPECT_EQ(reports.Report(kOldToken, old, {DeliveryOutcome::Cancelled, 0, 12, 77}), Failure);
        ASSERT_TRUE(reports.KeptReportOf(11));
        EXPECT_EQ(reports.KeptReportOf(11)->outcome, DeliveryOutcome::Cancelled);

        c.run();
        EXPECT_FALSE(reports.KeptReportOf(11)) << "nothing of 11 kept: the later report was taken";
        reports.SendKept(kNewToken, renewed);
        std::vector<std::string> expected = {"DownloadAsset_Cancelled 11 old", "DownloadAsset_Cancelled 12 old"};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(Received(), expected);
        EXPECT_EQ(reports.KeptCount(), 0u);
        EXPECT_TRUE(m_log.contains(std::string(c.dropped) +
                                   " kept to be sent again is dropped: a later report of the delivery was taken"));
    }
}

}  // namespace
