// Whole runs: the order of checks, statuses and result-log entries.
#include "diagnostic/logic/DiagnosticRun.h"
#include "tests/diagnostic/DiagnosticFixture.h"
#include "tests/diagnostic/TrickleServer.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerProcess.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <gmock/gmock.h>
#include <optional>
#include <regex>
#include <thread>

using namespace plenk;
using namespace plenk::diag;
using namespace plenk::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Status = std::pair<std::string, int>;

namespace {

// Adds to the fixture a blocking run that collects its statuses, and a view of the log that can be
// compared word for word. The time stamps differ from run to run, so they are cut off here and
// their form is checked separately.
class DiagnosticRunTest : public DiagnosticTest {
protected:
    // `portOpen` unset: the real firewall probe decides.
    std::vector<Status> RunOnce(std::optional<bool> portOpen)
    {
        std::vector<Status> statuses;
        // The status callback writes into the local vector by reference. That works because Run is
        // called directly below, and the vector is returned once Run has come back.
        DiagnosticRun run(
            Service(), *m_log, [&](const std::string& text, int position) { statuses.emplace_back(text, position); },
            ShortTimings(), std::chrono::milliseconds(0));
        // The lambda keeps its own copy of the flag, so the check does not depend on the optional
        // it came from.
        if (portOpen) run.SetFirewallCheck([open = *portOpen] { return open; });
        run.Run({});
        return statuses;
    }

    // The messages of the log, without the time stamps.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        // The stamp takes 14 characters: "07h:05m:09s" is 11 and " : " is 3. A line of 14
        // characters or fewer is kept whole, which shows up in a comparison, where substr on a
        // line shorter than 14 would throw.
        for (const auto& line : LogLines()) messages.push_back(line.size() > 14 ? line.substr(14) : line);
        return messages;
    }
};

TEST_F(DiagnosticRunTest, HealthyRunPassesEveryCheckInOrder)
{
    auto statuses = RunOnce(true);
    // Each of the four checks is worth 25 points: its "Testing" status carries the position
    // reached so far, and its result status the position 25 higher. The two closing statuses both
    // stay at 100.
    EXPECT_THAT(statuses, ElementsAre(Status{"Please Wait: Testing Web Service Connectivity....", 0},
                                      Status{"Please Wait: Web Service Connectivity Passed.", 25},
                                      Status{"Please Wait: Testing Download Service Connectivity...", 25},
                                      Status{"Please Wait: Download Service Connectivity PASSED", 50},
                                      Status{"Please Wait: Testing Upload Service Connectivity...", 50},
                                      Status{"Please Wait: Upload Service Connectivity PASSED", 75},
                                      Status{"Please Wait: Testing Upload Accelerator Port Availability...", 75},
                                      Status{"Please Wait: Upload Accelerator Port Availability PASSED", 100},
                                      Status{"Diagnosis Complete.", 100}, Status{"Diagnostic Completed.", 100}));
    EXPECT_THAT(
        Messages(),
        ElementsAre("DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Starting...",
                    "DIAGNOSE DEBUG : Calling WebService : START", "DIAGNOSE DEBUG : Calling WebService : COMPLETE",
                    "DIAGNOSE DEBUG : Calling WebService : PASSED", "DIAGNOSE DEBUG : Download Service : START",
                    "DIAGNOSE DEBUG : Download Service : PASSED", "DIAGNOSE DEBUG : Upload Service : START",
                    "DIAGNOSE DEBUG : Upload Service : PASSED", "DIAGNOSE DEBUG : Upload Accelerator : START",
                    "DIAGNOSE DEBUG : Upload Accelerator : PASSED",
                    "DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Finished."));
    // Messages() drops the stamps, so the full lines are matched here: two digits each for hours,
    // minutes and seconds, then one of the three level names.
    const std::regex form(R"(^\d\dh:\d\dm:\d\ds : DIAGNOSE (DEBUG|ERROR|FATAL) : .*)");
    for (const auto& line : LogLines()) EXPECT_TRUE(std::regex_match(line, form)) << line;
    // The test file lived in a private folder that is gone now.
    EXPECT_TRUE(std::filesystem::is_empty(m_tmp.path()));
}

TEST_F(DiagnosticRunTest, FailedWebCheckEndsTheRunEarly)
{
    // An HTTP 500 with an empty body makes the first check fail, and the later checks depend on
    // the configuration that this call delivers.
    m_service->setReply("GetDiagnosticConfiguration", "", 500, false);
    auto statuses = RunOnce(true);
    // The position jumps from 0 straight to 100 on the failure, and no "Diagnosis Complete."
    // status comes before the last one.
    EXPECT_THAT(statuses, ElementsAre(Status{"Please Wait: Testing Web Service Connectivity....", 0},
                                      Status{"Please Wait: Web Service Connectivity FAILED", 100},
                                      Status{"Diagnostic Completed.", 100}));
    auto messages = Messages();
    // The size is asserted first because the lines below index up to 4. Entry 2 is matched by
    // substring, so whatever detail stands around the fixed text does not matter.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1], "DIAGNOSE DEBUG : Calling WebService : START");
    EXPECT_THAT(messages[2], HasSubstr("DIAGNOSE FATAL : WebService Call Failed."));
    EXPECT_EQ(messages[3], "DIAGNOSE ERROR : Calling WebService : FAILED");
    EXPECT_EQ(messages[4], "DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Finished.");
}

TEST_F(DiagnosticRunTest, FailedDownloadSkipsTheRestAndLeavesNoTestFile)
{
    m_service->setSocketFaults({{"extra", 1}});
    auto statuses = RunOnce(true);
    // Two statuses of the web check, the download check's "Testing" status and the closing one
    // make four. A failed download has no status text of its own: the failure appears in the log,
    // and the run goes straight to 100.
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[2], (Status{"Please Wait: Testing Download Service Connectivity...", 25}));
    EXPECT_EQ(statuses[3], (Status{"Diagnostic Completed.", 100}));
    EXPECT_THAT(Messages(), ::testing::Contains("DIAGNOSE ERROR : Download Service : FAILED"));
    // The temporary folder must be cleared on the failure path too, not just after a healthy run.
    EXPECT_TRUE(std::filesystem::is_empty(m_tmp.path()));
}

TEST_F(DiagnosticRunTest, FailedUploadStillChecksTheAccelerator)
{
    m_service->setAwardFaults({{"digest", "wrong"}});
    auto statuses = RunOnce(false);
    // The statuses come in pairs, so index 5 is the upload result and index 7 the accelerator
    // result. The failed upload still moves the position to 75 and the next check still runs,
    // unlike a failure of the web or download check.
    EXPECT_EQ(statuses[5], (Status{"Please Wait: Upload Service Connectivity FAILED", 75}));
    EXPECT_EQ(statuses[7], (Status{"Please Wait: Upload Accelerator Port Availability FAILED", 100}));
    EXPECT_THAT(Messages(), ::testing::IsSupersetOf({"DIAGNOSE ERROR : Upload Service : FAILED",
                                                     "DIAGNOSE ERROR : Upload Accelerator : FAILED"}));
}

// The accelerator check is the system firewall's read-only probe: a fake
// ufw on PATH answers for the system.
TEST_F(DiagnosticRunTest, AcceleratorCheckReadsTheSystemFirewall)
{
    TempDir bin;
    std::string savedPath = std::getenv("PATH");
    // The folder with the fake goes in front so that its ufw is found first. The old PATH stays
    // behind it, so other programs are still found.
    setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);
    for (const char* action : {"ALLOW", "DENY"}) {
        // The doubled backslashes reach the shell as \n for its printf to expand, while the single
        // ones end the script's own lines. The output is an active firewall with one rule for
        // 33001/udp, and the two rounds differ in that rule's action alone.
        WriteFile(bin / "ufw", std::string("#!/bin/sh\nprintf 'Status: active\\n\\nTo Action From\\n-- ------ ----\\n"
                                           "33001/udp ") +
                                   action + " Anywhere\\n'\n");
        // Without the execute permission the script could not be started from PATH.
        std::filesystem::permissions(bin / "ufw", std::filesystem::perms(0755));
        // With no value given, RunOnce installs no replacement check, so the run's built-in probe
        // is the one that answers.
        auto statuses = RunOnce(std::nullopt);
        ASSERT_EQ(statuses.size(), 10u);
        EXPECT_EQ(statuses[7].first, std::string("Please Wait: Upload Accelerator Port Availability ") +
                                         (action == std::string("ALLOW") ? "PASSED" : "FAILED"));
    }
    setenv("PATH", savedPath.c_str(), 1);
}

// The window's way: the run on a worker of the run's own, one at a time.
TEST_F(DiagnosticRunTest, StartRunsOnAWorkerOfItsOwn)
{
    std::vector<Status> statuses;
    std::promise<std::thread::id> finishedOn;
    DiagnosticRun run(
        Service(), *m_log, [&](const std::string& text, int position) { statuses.emplace_back(text, position); },
        ShortTimings(), std::chrono::milliseconds(0));
    run.SetFirewallCheck([] { return true; });
    ASSERT_TRUE(run.Start({}, [&] { finishedOn.set_value(std::this_thread::get_id()); }));
    // The second Start is refused while the first run is under way. Its callback must not be
    // called either, and would fail the test if it were.
    EXPECT_FALSE(run.Start({}, [] { FAIL() << "a second run"; }));
    auto finished = finishedOn.get_future();
    ASSERT_EQ(finished.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_NE(finished.get(), std::this_thread::get_id());
    // The ready future shows just that the finish callback was called, and that callback runs on
    // the worker itself. The worker has to be waited for before IsRunning and the statuses are
    // looked at.
    run.WaitForWorker();
    EXPECT_FALSE(run.IsRunning());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), (Status{"Diagnostic Completed.", 100}));
}

TEST(ResultLogForm, NamesAndLines)
{
    // std::tm counts years from 1900 and months from 0, so 126 and 11 give 2026 and 12. The
    // single-digit day, hour, minute and second check the padding to two digits.
    std::tm date{};
    date.tm_year = 126;
    date.tm_mon = 11;
    date.tm_mday = 3;
    date.tm_hour = 7;
    date.tm_min = 5;
    date.tm_sec = 9;
    EXPECT_EQ(ResultLogFileName(date), "PLENKDIAGRESULTS_2026-12-03.log");
    // The percent sign has to come out as it went in, not be taken for the start of a format
    // directive.
    EXPECT_EQ(FormatResultLine(RESULT_ERROR, date, "x 100% y"), "07h:05m:09s : DIAGNOSE ERROR : x 100% y");
    // A level outside the known ones gives an empty line instead of one with a made-up level name.
    EXPECT_EQ(FormatResultLine(static_cast<ResultLogLevel>(7), date, "x"), "");
}

TEST(ServiceAddressChoice, BuiltInHttpsUnlessGivenExplicitly)
{
    // A variable left over from the surrounding shell would otherwise decide the first choice
    // below.
    unsetenv("PLENK_DIAG_URL");
    std::string error;
    auto builtIn = ChooseServiceAddress({}, "https://diag.example.test", error);
    ASSERT_TRUE(builtIn);
    EXPECT_TRUE(builtIn->secure);
    EXPECT_EQ(builtIn->port, "443");
    setenv("PLENK_DIAG_URL", "http://127.0.0.1:8080", 1);
    // The built-in address is empty here, so the result can have come from nowhere but the
    // environment.
    auto fromEnvironment = ChooseServiceAddress({}, "", error);
    ASSERT_TRUE(fromEnvironment);
    EXPECT_FALSE(fromEnvironment->secure);
    EXPECT_EQ(fromEnvironment->port, "8080");
    // The variable still holds the port 8080 address at this point, so getting svc.test shows that
    // the argument wins over the environment.
    auto fromArgument = ChooseServiceAddress({"--service", "https://svc.test"}, "", error);
    ASSERT_TRUE(fromArgument);
    EXPECT_EQ(fromArgument->host, "svc.test");
    unsetenv("PLENK_DIAG_URL");
    // In order: another scheme, a space in the host, port 0, a port above 65535, a path that
    // climbs with "..", and no host at all.
    for (const char* bad : {"ftp://x", "http://a b", "https://x:0", "https://x:99999", "https://x/../y", "http://"})
        EXPECT_FALSE(ParseServiceUrl(bad)) << bad;
}

// With no address built in nor given, the program names the two ways to give
// one instead of contacting anybody; the default build has none built in (or
// one under a reserved name), so it never reaches a third party.
TEST(ServiceAddressChoice, NoAddressGivesTheMessageNotAContact)
{
    unsetenv("PLENK_DIAG_URL");
    std::string error;
    // An argument the choice does not know must not be mistaken for an address.
    EXPECT_FALSE(ChooseServiceAddress({"--other"}, "", error));
    EXPECT_EQ(error, kNoServiceAddressText);
    EXPECT_NE(error.find("--service"), std::string::npos);
    EXPECT_NE(error.find("PLENK_DIAG_URL"), std::string::npos);
    setenv("PLENK_DIAG_URL", "", 1);  // set but empty: still none
    EXPECT_FALSE(ChooseServiceAddress({}, "", error));
    unsetenv("PLENK_DIAG_URL");

    const std::string builtIn = BuiltInServiceUrl();
    if (builtIn.empty()) return;
    const auto address = ParseServiceUrl(builtIn);
    ASSERT_TRUE(address) << builtIn;
    const std::string& host = address->host;
    // A name counts if it is the host itself or follows a dot in it: "diag.example.test" lies
    // under "test", while "contest" does not.
    const auto reserved = [&](const std::string& name) { return host == name || host.ends_with("." + name); };
    EXPECT_TRUE(reserved("invalid") || reserved("test") || reserved("example") || reserved("localhost") ||
                reserved("example.com") || reserved("example.org") || reserved("example.net"))
        << builtIn << " lies under a public, registrable domain";
}

}  // namespace

// The window closes during a check that would run for a minute: the run ends at once.
TEST_F(DiagnosticRunTest, StopEndsTheRunUnderWayAtOnce)
{
    // The head promises 100000 bytes but one arrives every 500 ms, which would take about 50000
    // seconds. Each byte comes well inside the receive time-outs, so those do not end the check,
    // and what remains is the deadline of a minute or the stop.
    TrickleServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", std::chrono::milliseconds(500));
    DiagnosticTimings timings = ShortTimings();
    timings.webDeadline = std::chrono::minutes(1);
    std::vector<Status> statuses;
    std::promise<void> finished;
    DiagnosticRun run(
        {false, "127.0.0.1", std::to_string(trickle.port())}, *m_log,
        [&](const std::string& text, int position) { statuses.emplace_back(text, position); }, timings,
        std::chrono::milliseconds(0));
    ASSERT_TRUE(run.Start({}, [&] { finished.set_value(); }));
    // Gives the worker time to get into the web check, so that the stop meets a request under way
    // and not a run still starting.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    run.Stop();
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The clock starts right before Stop, and 3 seconds is far below the minute of the web
    // deadline, so a run that sat out the deadline would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_THAT(Messages(), ElementsAre("DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Starting...",
                                        "DIAGNOSE DEBUG : Calling WebService : START",
                                        "DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Stopped: the window was closed."));
    // A stopped run sends no result and no "Diagnostic Completed." status: the last thing reported
    // is still the check that was cut.
    EXPECT_EQ(statuses.back(), (Status{"Please Wait: Testing Web Service Connectivity....", 0}));
}

// The window closes while the download check waits for a server that never
// answers the connection attempt: the attempt ends at once, not at its time-out.
TEST_F(DiagnosticRunTest, StopEndsAConnectionAttemptUnderWay)
{
    using namespace std::chrono;
    const std::string token = "9B2E4C1A-7D3F-4E5A-8B6C-0D1E2F3A4B5C";
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload check" : "download check");
        // Both rounds log to the same path, so without this the second round's messages would
        // begin with those of the first.
        std::filesystem::remove(m_log->Path());
        UnansweredPort unanswered;
        // The unanswered port takes the place of the port under test. For the upload round the
        // download port is given as 0, which keeps the service's own, so that the download check
        // passes and the run gets as far as the upload.
        ScriptConfiguration(upload ? Configuration(token, "127.0.0.1", "PlenkDiagnosticTest.txt", 0, unanswered.port())
                                   : Configuration(token, "127.0.0.1", "PlenkDiagnosticTest.txt", unanswered.port()));
        DiagnosticTimings timings = ShortTimings();
        // Both limits lie far beyond the 30 seconds waited for the end below, so a run that ends
        // in time was ended by the stop.
        timings.connect = seconds(90);
        timings.socketDeadline = seconds(90);
        std::vector<Status> statuses;
        std::promise<void> finished;
        DiagnosticRun run(
            Service(), *m_log, [&](const std::string& text, int position) { statuses.emplace_back(text, position); },
            timings, milliseconds(0));
        ASSERT_TRUE(run.Start({}, [&] { finished.set_value(); }));
        // The stop is sent once an attempt is really pending, or after the polling has given up.
        // The outcome is asserted only after Stop, so the run is told to end even when the
        // assertion leaves the test.
        const bool underWay = PollUntil([&] { return unanswered.AttemptsUnderWay() == 1; });
        run.Stop();
        ASSERT_TRUE(underWay) << "the check never tried to connect";
        ASSERT_EQ(finished.get_future().wait_for(seconds(30)), std::future_status::ready)
            << "the run waited for the 90 s connect time-out";
        // The pending connection must be gone by the time the run reports its end, not left to
        // time out later.
        EXPECT_EQ(unanswered.AttemptsUnderWay(), 0);
        // The cut attempt is no finding: no failure entry follows the check's start.
        std::vector<std::string> expected = {"DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Starting...",
                                             "DIAGNOSE DEBUG : Calling WebService : START",
                                             "DIAGNOSE DEBUG : Calling WebService : COMPLETE",
                                             "DIAGNOSE DEBUG : Calling WebService : PASSED",
                                             "DIAGNOSE DEBUG : Download Service : START"};
        if (upload) {
            expected.push_back("DIAGNOSE DEBUG : Download Service : PASSED");
            expected.push_back("DIAGNOSE DEBUG : Upload Service : START");
        }
        expected.push_back("DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Stopped: the window was closed.");
        EXPECT_EQ(Messages(), expected);
        const Status testing = upload ? Status{"Please Wait: Testing Upload Service Connectivity...", 50}
                                      : Status{"Please Wait: Testing Download Service Connectivity...", 25};
        EXPECT_EQ(statuses.back(), testing);
    }
}

// The window closes while the firewall probe runs: its answer is no finding.
TEST_F(DiagnosticRunTest, StopDuringTheAcceleratorCheckLeavesNoFailureEntry)
{
    std::promise<void> finished;
    // The run gets an empty status callback here and has to manage without one, as this test looks
    // at the log alone.
    DiagnosticRun run(Service(), *m_log, {}, ShortTimings(), std::chrono::milliseconds(0));
    std::promise<void> probing, stopped;
    // The two promises fix the order: the first tells the test that the probe is running, the
    // second holds the probe until Stop has been called. The false answer therefore always arrives
    // after the stop.
    run.SetFirewallCheck([&] {
        probing.set_value();
        stopped.get_future().wait();
        return false;  // a probe cut short by the stop finds the port closed
    });
    ASSERT_TRUE(run.Start({}, [&] { finished.set_value(); }));
    ASSERT_EQ(probing.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Stop has to return while the probe is still held, because the probe is released on the next
    // line. A Stop that waited for the worker would hang here.
    run.Stop();
    stopped.set_value();
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "DIAGNOSE DEBUG : PLENK Connectivity Diagnostic Stopped: the window was closed.");
    // The probe did answer false, which in an unstopped run gives exactly this entry.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "DIAGNOSE ERROR : Upload Accelerator : FAILED"), 0);
}
