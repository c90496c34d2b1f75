// The diagnostic's window offscreen: a run on its worker against the local
// service, Enter and Escape doing nothing meanwhile, closing the window
// ending a run, and a picture of it after.
#include "diagnostic/CPLENKManagerDiagDlg.h"
#include "shell/widgets/ControlId.h"
#include "tests/diagnostic/DiagnosticFixture.h"
#include "tests/diagnostic/TrickleServer.h"
#include "tests/support/QtTestApp.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace plenk;
using namespace plenk::test;

namespace {

// Looks a control up by its number and casts it to the widget type asked for. The cast gives null
// when the control is of another type.
template <typename T>
T* Control(QWidget& window, int id)
{
    return qobject_cast<T*>(FindControl(&window, id));
}

using DiagnosticWindowTest = DiagnosticTest;

TEST_F(DiagnosticWindowTest, RunsOnItsWorkerAndEnterOrEscapeDoNotEndIt)
{
    CPLENKManagerDiagDlg dialog(Service(), m_log->Path(), ShortTimings(), std::chrono::milliseconds(100));
    dialog.SetFirewallCheck([] { return true; });
    ASSERT_TRUE(ShowActive(&dialog));
    EXPECT_EQ(Control<QLabel>(dialog, CPLENKManagerDiagDlg::kStatus)->text(), "Press Start to run Diagnostic.");
    auto* password = Control<QLineEdit>(dialog, CPLENKManagerDiagDlg::kProxyPassword);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password->isEnabled());
    // The password field follows the proxy box: it is enabled by ticking it. The box is cleared
    // again so that the run below starts without a proxy.
    Control<QCheckBox>(dialog, CPLENKManagerDiagDlg::kUseProxy)->setChecked(true);
    EXPECT_TRUE(password->isEnabled());
    Control<QCheckBox>(dialog, CPLENKManagerDiagDlg::kUseProxy)->setChecked(false);

    // A spy records just the signals sent after it was made, so it has to exist before the click
    // that starts the run.
    QSignalSpy finished(&dialog, &CPLENKManagerDiagDlg::RunFinished);
    QTest::mouseClick(Control<QPushButton>(dialog, CPLENKManagerDiagDlg::kStart), Qt::LeftButton);
    ASSERT_TRUE(dialog.IsRunning());
    // The keys are sent while the run is under way, which the assertion above has just
    // established. If either closed the window, the visibility check would fail.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    // The wait keeps the event loop turning, so the window can take in the worker's reports
    // meanwhile.
    ASSERT_TRUE(finished.wait(60000));

    EXPECT_EQ(Control<QLabel>(dialog, CPLENKManagerDiagDlg::kStatus)->text(), "Diagnostic Completed.");
    EXPECT_EQ(Control<QProgressBar>(dialog, CPLENKManagerDiagDlg::kProgress)->value(), 100);
    std::string log = ReadFile(m_log->Path());
    for (const char* passed : {"Calling WebService : PASSED", "Download Service : PASSED", "Upload Service : PASSED"})
        EXPECT_NE(log.find(passed), std::string::npos) << passed;

    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // Rendering the widget into a picture needs no real screen. The folder is made first because
    // save does not create it.
    EXPECT_TRUE(dialog.grab().save(folder + "/diagnostic-after-run.png"));

    QTest::mouseClick(Control<QPushButton>(dialog, CPLENKManagerDiagDlg::kClose), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DiagnosticWindowTest, ClosingTheWindowEndsARunUnderWay)
{
    // A web service that would hold the first check for a minute.
    TrickleServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", std::chrono::milliseconds(500));
    diag::DiagnosticTimings timings = ShortTimings();
    // A minute is much longer than the 5 seconds waited for the end of the run, so a run that ends
    // in time was ended by the close.
    timings.webDeadline = std::chrono::minutes(1);
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "the Close button" : "the window's own close");
        CPLENKManagerDiagDlg dialog({false, "127.0.0.1", std::to_string(trickle.port())}, m_log->Path(), timings,
                                    std::chrono::milliseconds(0));
        ASSERT_TRUE(ShowActive(&dialog));
        QSignalSpy finished(&dialog, &CPLENKManagerDiagDlg::RunFinished);
        QTest::mouseClick(Control<QPushButton>(dialog, CPLENKManagerDiagDlg::kStart), Qt::LeftButton);
        ASSERT_TRUE(dialog.IsRunning());
        // Waits with the event loop running, so the worker can get into the web check before the
        // window is closed.
        QTest::qWait(500);
        if (byButton)
            QTest::mouseClick(Control<QPushButton>(dialog, CPLENKManagerDiagDlg::kClose), Qt::LeftButton);
        else
            dialog.close();
        // The window has to vanish at once, without waiting for the run. The end of the run is
        // reported afterwards, and the dialog must still be there to signal it.
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_TRUE(finished.wait(5000)) << "the run ended with the window";
        EXPECT_FALSE(dialog.IsRunning());
    }
    const std::string log = ReadFile(m_log->Path());
    int stopped = 0;
    // Counts the stop entries by resuming each search one character after the last hit. Both
    // rounds append to the same log, so one entry for each way of closing makes 2.
    for (auto at = log.find("Diagnostic Stopped: the window was closed."); at != std::string::npos;
         at = log.find("Diagnostic Stopped", at + 1))
        ++stopped;
    EXPECT_EQ(stopped, 2) << log;
}

}  // namespace
