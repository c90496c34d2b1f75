// The download error report: deliveries that failed or were cancelled in the
// session, the main window's bar button, and the service's report page in
// the report window's real web view (offscreen).
#include "core/settings/AgentSettings.h"
#include "download/ui/CDlgDownloadErrorReport.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "download/workflow/DownloadCycle.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/app/CSubMenuDownloadDlg.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/HangGuard.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

const char kReportPath[] = "/PLENK.WebApp.Public/Manager/Agent/Tools/DownloadErrorReport.aspx";
constexpr int kPageWaitMs = 60000;

// A delivery of release 77 as the service announces it, from the socket server of `service`.
std::string Announce(const LocalService& service, const std::string& title, const std::string& file,
                     std::int64_t size, int mediaValueId, int mediaId)
{
    return "<Release><Artist>Local Band</Artist><Title>Release</Title><ReleaseID>77</ReleaseID></Release>"
           "<Audio><Title>" +
           title + "</Title><Artist>Local Band</Artist><PlenkUrl>http://svc.test/files/" + file + "?id=" +
           std::to_string(mediaValueId) + "</PlenkUrl><FileSize>" + std::to_string(size) + "</FileSize><MediaValueID>" +
           std::to_string(mediaValueId) + "</MediaValueID><MediaID>" + std::to_string(mediaId) +
           "</MediaID><MetaTypeID>1</MetaTypeID><ManagerDownloadHost>127.0.0.1</ManagerDownloadHost>"
           "<ManagerDownloadPort>" +
           std::to_string(service.downloadPort()) + "</ManagerDownloadPort></Audio>";
}

CDlgDownloadErrorReport* OpenReport()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* report = qobject_cast<CDlgDownloadErrorReport*>(window); report && report->isVisible())
            return report;
    return nullptr;
}

class ErrorReportTest : public SessionWindowTest<HttpLoginPage> {
protected:
    // A second service only for its socket download server, which serves this folder.
    TempDir m_served;
    LocalService m_files{m_served.path()};
};

}  // namespace

TEST_F(ErrorReportTest, FailedAndCancelledDeliveriesOpenTheServicesReportPage)
{
    // The first delivery is slowed down so that it can be cancelled; the
    // other two are on no server.
    WriteRandomFile(m_served / "slow.wav", 8 << 20);
    Set("limit_download_speed", "yes");
    Set("limit_download_speed_limit", "256");
    m_service.setDeliveries({Announce(m_files, "Slow", "slow.wav", 8 << 20, 901, 601),
                             Announce(m_files, "Lost", "lost.wav", 5000, 902, 602),
                             Announce(m_files, "Gone", "gone.wav", 7000, 903, 603)});
    CreateWindow();
    m_window->StartLogin();
    CloseLogInPage(*m_window);
    ASSERT_TRUE(m_window->IsLoggedIn());
    // The test's own tick below is the poll that shows the button, however long the failures take.
    m_window->PollingTimer().stop();
    CDlgDownloadProgress* downloads = m_window->DownloadMenu()->DownloadWindow();
    ASSERT_TRUE(downloads);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads->MainBar()->value() > 0; }, kPageWaitMs));
    downloads->OnCancelDownloads();  // the user says yes
    ASSERT_TRUE(WaitForDownloadIdle());
    ASSERT_EQ(downloads->Cycle().errorList().count(), 3);

    CPlenkCBitmapButton* button = m_window->BarButton(CPlenkAgentDlg::kErrorReport);
    EXPECT_TRUE(button->isHidden());
    m_window->OnPollingTimer();
    EXPECT_FALSE(button->isHidden());

    int result = -1;
    bool loaded = false;
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([] { return OpenReport() != nullptr; }, kHangGuardMs)) return;
        CDlgDownloadErrorReport* report = OpenReport();
        loaded = QTest::qWaitFor([&] { return report->Browser()->LoadsFinished() > 0; }, kPageWaitMs);
        QTest::qWait(500);  // let the page paint
        SaveScreenshot(*report, "download-error-report.png");
        EXPECT_EQ(report->size(), DialogUnits::ToPixels(426, 224));
        EXPECT_EQ(FindControl(report, CDlgDownloadErrorReport::kBrowser), report->Browser());
        auto* close = qobject_cast<CPlenkCBitmapButton*>(FindControl(report, CDlgDownloadErrorReport::kClose));
        ASSERT_TRUE(close);
        EXPECT_TRUE(close->isVisible());
        QObject::connect(report, &QDialog::finished, [&](int code) { result = code; });
        close->click();
    });
    button->click();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(OpenReport(), nullptr);

    // The address: the connection's scheme, host and port, the page, the
    // agent token and the list in the order the deliveries ended, without
    // its last comma (media - kind - release - 4 cancelled / 1 failed).
    const auto pages = m_service.requestsTo(kReportPath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["method"], "GET");
    EXPECT_EQ(pages[0]["raw_query"], "managerToken=" + m_window->Settings()->agent_token +
                                         "&SerrorQueryString=601-1-77-4,602-1-77-1,603-1-77-1");
    EXPECT_EQ(downloads->Cycle().errorList().text(), "601-1-77-4,602-1-77-1,603-1-77-1,") << "the list stays";
}

// Without entries the report is not shown at all.
TEST_F(ErrorReportTest, WithoutEntriesNothingOpens)
{
    CreateWindow();
    m_window->StartLogin();
    CloseLogInPage(*m_window);
    ASSERT_TRUE(m_window->IsLoggedIn());
    ASSERT_TRUE(WaitForDownloadIdle());
    bool opened = false;
    const auto whenShown = WhenWindowShown<CDlgDownloadErrorReport>([&](CDlgDownloadErrorReport& report) {
        opened = true;
        report.reject();
    });
    m_window->OnErrorReport();
    QTest::qWait(400);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(m_service.requestsTo(kReportPath).empty());
}
