// The service refuses a token in the middle of a cycle: an outcome report
// refused while the token still works goes out at the next check, and a
// delivery's step refused ends the session as expired, never as superseded.
#include "tests/download/workflow/CycleFixture.h"

#include <algorithm>

using namespace plenk;
using namespace plenk::test;

namespace {

// The operations the service heard, in order, of those named.
std::vector<std::string> OperationsOf(const LocalService& service, const std::vector<std::string>& named)
{
    std::vector<std::string> heard;
    for (const auto& request : service.requests()) {
        const std::string operation = request["operation"].is_string() ? request["operation"].get<std::string>() : "";
        if (std::find(named.begin(), named.end(), operation) != named.end()) heard.push_back(operation);
    }
    return heard;
}

}  // namespace

// The service refuses the report once for an expired token and goes on
// taking the token: the report goes out again, once, at the cycle's next
// check and before it, so the service never offers that delivery again.
TEST_F(CycleTest, AReportRefusedForAnExpiredTokenGoesOutOnceBeforeTheNextCheck)
{
    const struct {
        const char* operation;
        bool served;  // else every route fails
    } cases[] = {{"DownloadAsset_Completed", true}, {"DownloadAsset_Failed", false}};
    settings.devovovar_protocol = "127.0.0.1:9";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        service.reset();
        view.superseded = view.expired = 0;
        if (c.served) Serve("one.wav", 3000);
        service.setDeliveries({Announce({"Audio", "One", c.served ? "one.wav" : "gone.wav", 3000, 721, 821, 1,
                                         c.served ? "" : "http://127.0.0.1:9/gone.wav"})});
        service.refuseOnceForAnExpiredToken(c.operation);
        ASSERT_TRUE(cycle->StartDownloadCheck(true));
        ASSERT_TRUE(RunCycle());

        EXPECT_EQ(ReportedIds(c.operation), (std::vector<int>{721, 721})) << "refused, then sent again";
        EXPECT_EQ(OperationsOf(service, {"DownloadAsset", c.operation}),
                  (std::vector<std::string>{"DownloadAsset", c.operation, c.operation, "DownloadAsset"}));
        EXPECT_EQ(OutcomeReports().KeptCount(), 0u);
        EXPECT_EQ(view.superseded + view.expired, 0) << "the token still works";

        // Sent once: the check after finds nothing kept.
        ASSERT_TRUE(cycle->StartDownloadCheck(true));
        ASSERT_TRUE(RunCycle());
        EXPECT_EQ(ReportedIds(c.operation).size(), 2u);
    }
}

// The token expires in the middle of a delivery: a processing step is
// refused (the processing then waits for the next log-in), or the service
// refuses the delivery's report and every later call. Once the cycle has
// ended the session ends as expired, also when the check after it was
// refused for the same token: nobody logged in elsewhere.
TEST_F(CycleTest, AnExpiryMidDeliveryEndsTheSessionAsExpiredNotSuperseded)
{
    const std::string expired = "!<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>";
    const struct {
        const char* name;
        bool stepRefused;      // else the session expires at the Completed report
        bool nextCheckOffers;  // the check after the delivery would offer the refusal below
    } cases[] = {
        {"a processing step refused, the check after finds nothing", true, false},
        {"a processing step refused, the check after refused", true, true},
        {"the report refused, and every call after it", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        view.superseded = view.expired = 0;
        Serve("one.wav", 3000);
        std::vector<std::string> deliveries = {Announce({"Audio", "One", "one.wav", 3000, 721, 821, 1, ""})};
        if (c.nextCheckOffers) deliveries.push_back(expired);
        service.setDeliveries(deliveries);
        if (!c.stepRefused) service.expireTokenAt("DownloadAsset_Completed");
        processor->hold = true;
        ASSERT_TRUE(cycle->StartDownloadCheck(true));
        ASSERT_TRUE(RunUntil([&] { return service.requestsOf("DownloadAsset").size() == 2 && !cycle->IsChecking(); }));
        if (c.stepRefused) cycle->OnSessionExpired();  // as the processing does when its step is refused
        processor->hold = false;
        ASSERT_TRUE(RunCycle());
        EXPECT_EQ(view.expired, 1);
        EXPECT_EQ(view.superseded, 0);
    }
}

// A check refused for an expired token with nothing refused before it is
// the superseded session of before.
TEST_F(CycleTest, ACheckRefusedAfterAWorkingReportSupersedesTheSession)
{
    Serve("one.wav", 3000);
    service.setDeliveries({Announce({"Audio", "One", "one.wav", 3000, 721, 821, 1, ""}),
                           "!<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>"});
    service.refuseOnceForAnExpiredToken("DownloadAsset_Completed");
    ASSERT_TRUE(cycle->StartDownloadCheck(true));
    ASSERT_TRUE(RunCycle());
    // The report went out again before the check, which then was refused.
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed").size(), 2u);
    EXPECT_EQ(view.superseded, 1);
    EXPECT_EQ(view.expired, 0);
}
