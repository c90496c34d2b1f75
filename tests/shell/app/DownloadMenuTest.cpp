/*
 * Drives the download sub-menu against a local service and counts DownloadAsset requests to see
 * whether a check went out. The menu holds a pointer to the fixture's settings, so a test can
 * change a limit between two calls. Jobs go on while the event loop runs, so tests wait with
 * WaitFor. Questions are answered by a BoxAnswerer that starts with NO.
 */
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Waits up to 2000 times 20 ms, about 40 s. The condition is asked once more at the end, so one
// that comes true in the last wait still counts.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) QTest::qWait(20);
    return done();
}

// The download sub-menu with its window over the local service.
class DownloadMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = PrepareDownloadHome(home.path(), service);
        menu.SetSettings(&settings);
    }
    // These settings are not part of the fixture, so they are emptied for the next test.
    void TearDown() override { SetConnectionSettings({}); }

    std::size_t Checks() const { return service.requestsOf("DownloadAsset").size(); }

    TempDir home, served;
    LocalService service{served.path()};
    AgentSettings settings;
    BoxAnswerer user{false};
    // Declared last and so destroyed before the settings it points to.
    CSubMenuDownloadDlg menu{nullptr};
};

}  // namespace

TEST_F(DownloadMenuTest, OutsideThePeriodTheUserIsAskedAndTheScheduleWaits)
{
    // At 10:00 this gives a period from 12:00 to 13:00, so now lies outside it.
    settings.limit_download_times = 1;
    settings.limit_download_start_time = ClockHoursFromNow(2);
    settings.limit_download_end_time = ClockHoursFromNow(3);

    menu.RunScheduledCheck();
    menu.RunScheduledAutoDownload();
    menu.OnCheckForDownloads();  // answered NO
    // Three calls but one question: the two scheduled ones hold back silently.
    ASSERT_EQ(user.Texts(), std::vector<std::string>{CSubMenuDownloadDlg::kOutsidePeriodQuestion});
    // Gives a request sent by mistake time to reach the service.
    QTest::qWait(300);
    EXPECT_EQ(Checks(), 0u);
    EXPECT_TRUE(service.requestsOf("AutoDownload").empty());

    user.SetAnswer(true);
    menu.OnCheckForDownloads();
    ASSERT_TRUE(WaitFor([&] { return Checks() == 1 && !menu.IsJobRunning(); }));

    // Within the period (here: one that runs past midnight around now) the schedule runs.
    settings.limit_download_start_time = ClockHoursFromNow(-1);
    // At 10:00 this is 09:00 to 08:00. The start lies after the end, so the period runs over
    // midnight and leaves out only the hour from 08:00 to 09:00.
    settings.limit_download_end_time = ClockHoursFromNow(-2);
    menu.RunScheduledCheck();
    ASSERT_TRUE(WaitFor([&] { return Checks() == 2 && !menu.IsJobRunning(); }));
    EXPECT_EQ(user.Texts().size(), 2u);
}

TEST_F(DownloadMenuTest, ACheckWhileADownloadRunsBringsTheWindowForward)
{
    WriteRandomFile(served / "slow.wav", 2 << 20);
    // The limit keeps the download running while the calls below are made.
    settings.limit_download_speed = 1;
    settings.limit_download_speed_limit = 512;
    service.setDeliveries(
        {"<Release><ReleaseID>7</ReleaseID></Release><Audio><Title>Slow</Title><Artist>Band</Artist>"
         "<PlenkUrl>http://svc.test/slow.wav?x=1</PlenkUrl><FileSize>2097152</FileSize>"
         "<MediaValueID>5</MediaValueID><MediaID>6</MediaID><MetaTypeID>1</MetaTypeID>"
         "<ManagerDownloadHost>127.0.0.1</ManagerDownloadHost><ManagerDownloadPort>" +
         std::to_string(service.downloadPort()) + "</ManagerDownloadPort></Audio>"});
    menu.OnCheckForDownloads();
    ASSERT_TRUE(WaitFor([&] { return menu.DownloadWindow()->Cycle().IsDownloading(); }));
    EXPECT_TRUE(menu.DownloadWindow()->isVisible());
    menu.DownloadWindow()->hide();

    menu.OnCheckForDownloads();
    menu.RunScheduledCheck();
    EXPECT_TRUE(menu.DownloadWindow()->isVisible()) << "brought forward, nothing started";
    EXPECT_EQ(Checks(), 1u);
    ASSERT_TRUE(WaitFor([&] { return !menu.IsJobRunning(); }));
    EXPECT_EQ(service.requestsOf("DownloadAsset_Completed").size(), 1u);
    EXPECT_EQ(menu.DownloadErrorCount(), 0);
}

TEST_F(DownloadMenuTest, TheSupersededSessionReachesTheMainWindow)
{
    QSignalSpy superseded(&menu, &CSubMenuDownloadDlg::SessionSuperseded);
    service.setDeliveries({"!<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>"});
    menu.RunScheduledCheck();
    ASSERT_TRUE(WaitFor([&] { return superseded.count() == 1; }));
}
