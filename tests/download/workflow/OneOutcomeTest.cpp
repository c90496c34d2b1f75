// A delivery has one outcome at a time. The user's Cancelled, or the Failed
// of a transfer that failed on every route, that the service does not take
// stays owed, and the service, having heard no outcome, offers the delivery
// again at every check meanwhile: each such offer is skipped, so the service
// never hears a Completed before the owed report, nor that report after it.
#include "core/util/Utility.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "download/processing/DownloadProcessing.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/HandedRecordFormat.h"
#include "download/processing/HandedReports.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/download/workflow/CycleFixture.h"

#include <filesystem>
#include <functional>

using namespace plenk;
using namespace plenk::test;

namespace {

namespace fs = std::filesystem;

constexpr int kDelivery = 104;

// The cycle with the real processing, which places what it downloads.
class OneOutcomeTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        options.mediaLibraryFolder = home / "library";
        processor.reset();
        processing = std::make_unique<DownloadProcessing>(*cycle, engine, rules, options);
        cycle->SetProcessor(processing.get());
    }

    void TearDown() override
    {
        processing.reset();
        CycleTest::TearDown();
    }

    // The outcome reports the service got, in order: "operation mediaValueID",
    // followed by " taken" where it took it.
    std::vector<std::string> OutcomeRequests() const
    {
        std::vector<std::string> sent;
        for (const auto& request : service.requests()) {
            const std::string operation =
                request["operation"].is_string() ? request["operation"].get<std::string>() : "";
            if (operation.rfind("DownloadAsset_", 0) != 0) continue;
            // The service's plain answer, escaped inside its envelope.
            const bool taken =
                request.contains("reply") && request["reply"].is_string() &&
                request["reply"].get<std::string>().find("&lt;Success&gt;true&lt;/Success&gt;") != std::string::npos;
            sent.push_back(operation + " " + request["query"]["mediaValueID"][0].get<std::string>() +
                           (taken ? " taken" : ""));
        }
        return sent;
    }

    int LinesWith(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : log.lines()) count += line.find(text) != std::string::npos;
        return count;
    }

    ScriptedWatermarkEngine engine;
    UserCopyMoveRules rules;
    ProcessingOptions options;
    std::unique_ptr<DownloadProcessing> processing;
};

}  // namespace

// Refused (HTTP 500, the error reply, no answer, a refusal for an expired
// token while the session's token goes on working) two or three times: the
// report goes out at each check until taken, and each offer meanwhile is
// skipped. A service that offers a cancelled or failed delivery again
// afterwards has it downloaded then, once, and hears its Completed after
// the owed report; one that offers it until it hears any outcome has
// nothing downloaded at all.
TEST_F(OneOutcomeTest, ARefusedCancelOrFailureIsTheOnlyOutcomeUntilTaken)
{
    const struct {
        const char* operation;  // DownloadAsset_Cancelled: the user cancels; DownloadAsset_Failed: no route serves
        const char* fault;      // how the service answers the report: scriptFault's, or "drop" (no answer)
        int refusals;
    } cases[] = {
        {"DownloadAsset_Cancelled", "500", 2},          {"DownloadAsset_Cancelled", "error", 3},
        {"DownloadAsset_Cancelled", "drop", 2},         {"DownloadAsset_Cancelled", "token_expired", 3},
        {"DownloadAsset_Failed", "500", 3},             {"DownloadAsset_Failed", "error:DB_DOWN", 2},
        {"DownloadAsset_Failed", "drop", 3},            {"DownloadAsset_Failed", "token_expired", 2},
    };
    MakeWav(served / "tide.wav", 10);
    const auto size = std::int64_t(fs::file_size(served / "tide.wav"));
    std::string reply = Announce({"Audio", "Morning Tide", "tide.wav", size, kDelivery, 204, 1, ""});
    reply.insert(reply.find("</Audio>"), "<CRCCheck>" + Md5sum(served / "tide.wav") + "</CRCCheck>");
    const std::string delivery = " " + std::to_string(kDelivery);

    for (const auto& c : cases) {
        for (const bool offeredAfterItsOutcome : {false, true}) {
            SCOPED_TRACE(std::string(c.operation) + " answered " + c.fault + " " + std::to_string(c.refusals) +
                         " times, " + (offeredAfterItsOutcome ? "offered again after it" : "offered until it"));
            service.reset();
            OutcomeReports().DropAll();
            log.clear();
            view.bar = 0;
            fs::remove_all(home / "audio");
            fs::create_directories(home / "audio");
            if (offeredAfterItsOutcome)
                service.setDeliveriesUntilCompleted({reply});
            else
                service.setDeliveries({reply}, true);
            if (std::string(c.fault) == "drop")
                service.dropReply(c.operation, c.refusals);
            else
                service.scriptFault(c.operation, c.fault, c.refusals);

            const bool cancel = std::string(c.operation) == "DownloadAsset_Cancelled";
            ASSERT_TRUE(cycle->StartDownloadCheck(false));
            if (cancel) {
                settings.limit_download_speed = 1;
                settings.limit_download_speed_limit = 256;  // KB/s: seconds to go when the user cancels
                ASSERT_TRUE(RunUntil([&] { return view.bar > 0; }));
                cycle->OnCancelDownloads();
                settings.limit_download_speed = 0;
            } else {
                // Not on the socket server (the only route of this delivery) until the transfer failed.
                fs::rename(served / "tide.wav", served / "tide.wav.away");
                ASSERT_TRUE(RunUntil([&] { return !service.requestsOf(c.operation).empty(); }));
                fs::rename(served / "tide.wav.away", served / "tide.wav");  // an offer downloaded later is served
            }
            ASSERT_TRUE(RunCycle());
            // The polling's later checks: the report is taken at the last one it is refused before.
            for (int check = 0; check < c.refusals + 1; ++check) {
                ASSERT_TRUE(cycle->StartDownloadCheck(true));
                ASSERT_TRUE(RunCycle());
            }

            std::vector<std::string> expected(c.refusals, c.operation + delivery);
            expected.push_back(c.operation + delivery + " taken");
            if (offeredAfterItsOutcome) expected.push_back("DownloadAsset_Completed" + delivery + " taken");
            EXPECT_EQ(OutcomeRequests(), expected) << "one outcome at a time, each after the one before";
            EXPECT_GE(LinesWith("The delivery 104 offered again is not downloaded: its " + std::string(c.operation) +
                                " of mediaValueID 104 is kept until the service takes it"),
                      1);
            EXPECT_EQ(LinesWith("Download Starting: Local Band - Morning Tide"), offeredAfterItsOutcome ? 2 : 1);
            EXPECT_EQ(FilesIn(home / "audio"), offeredAfterItsOutcome
                                                   ? std::vector<std::string>{"Local Band - Morning Tide.wav"}
                                                   : std::vector<std::string>{})
                << "placed once, never under a \"(1)\" name";
            EXPECT_EQ(OutcomeReports().KeptCount(), 0u);
            EXPECT_FALSE(DeliveryOwesReport(home.path(), kDelivery));
        }
    }
}

// The one question every offer is judged by, over both places a report
// waits in: the delivery's record and the program's kept reports.
TEST_F(CycleTest, ADeliveryOwesAReportWhileItsRecordStandsOrAReportOfItIsKept)
{
    const std::string contact = settings.contact_info_xml, token = settings.agent_token;
    const auto keepCancelled = [&](int mediaValueId) {
        service.scriptFault("DownloadAsset_Cancelled", "500");
        EXPECT_EQ(OutcomeReports().Report(token, contact, {DeliveryOutcome::Cancelled, 0, mediaValueId, 77}),
                  Failure);
    };
    const struct {
        const char* name;
        std::function<void()> make;
        const char* owed;  // what the delivery 104 owes, as the log says it; null: nothing
    } cases[] = {
        {"nothing", [] {}, nullptr},
        {"its record",
         [&] {
             DownloadItem item;
             item.MediaValueID = kDelivery;
             item.temporary_path = home / "data/tmp/tide.wav";
             RecordHandedDelivery(home.path(), item);
         },
         "its record stands until the service took what it owes"},
        {"its record that cannot be read",
         [&] { WriteFile(HandedRecordPath(home.path(), kDelivery), "not a record"); },
         "its record stands until the service took what it owes"},
        {"its Cancelled kept", [&] { keepCancelled(kDelivery); },
         "its DownloadAsset_Cancelled of mediaValueID 104 is kept until the service takes it"},
        {"another delivery's Cancelled kept", [&] { keepCancelled(kDelivery + 1); }, nullptr},
        {"its Cancelled kept, then taken",
         [&] {
             keepCancelled(kDelivery);
             OutcomeReports().SendKept(token, contact);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutcomeReports().DropAll();
        fs::remove_all(HandedRecordFolder(home.path()));
        fs::create_directories(HandedRecordFolder(home.path()));
        service.reset();
        c.make();
        std::string owed;
        EXPECT_EQ(DeliveryOwesReport(home.path(), kDelivery, &owed), c.owed != nullptr);
        EXPECT_EQ(owed, c.owed ? c.owed : "");
        EXPECT_FALSE(DeliveryOwesReport(home.path(), 0)) << "no delivery named owes nothing";
    }
}
