// The diagnostic's window offscreen: a run on its worker against the local
// service, the window refusing to end meanwhile, and a picture of it after.
#include "diagnostic/CPLENKManagerDiagDlg.h"
#include "shell/widgets/ControlId.h"
#include "tests/diagnostic/DiagnosticFixture.h"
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

template <typename T>
T* Control(QWidget& window, int id)
{
    return qobject_cast<T*>(FindControl(&window, id));
}

using DiagnosticWindowTest = DiagnosticTest;

TEST_F(DiagnosticWindowTest, RunsOnItsWorkerAndCannotBeEndedMeanwhile)
{
    CPLENKManagerDiagDlg dialog(Service(), m_log->Path(), ShortTimings(), std::chrono::milliseconds(100));
    dialog.SetFirewallCheck([] { return true; });
    ASSERT_TRUE(ShowActive(&dialog));
    EXPECT_EQ(Control<QLabel>(dialog, CPLENKManagerDiagDlg::kStatus)->text(), "Press Start to run Diagnostic.");
    auto* password = Control<QLineEdit>(dialog, CPLENKManagerDiagDlg::kProxyPassword);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password->isEnabled());
    Control<QCheckBox>(dialog, CPLENKManagerDiagDlg::kUseProxy)->setChecked(true);
    EXPECT_TRUE(password->isEnabled());
    Control<QCheckBox>(dialog, CPLENKManagerDiagDlg::kUseProxy)->setChecked(false);

    QSignalSpy finished(&dialog, &CPLENKManagerDiagDlg::RunFinished);
    QTest::mouseClick(Control<QPushButton>(dialog, CPLENKManagerDiagDlg::kStart), Qt::LeftButton);
    ASSERT_TRUE(dialog.IsRunning());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    dialog.close();
    QTest::mouseClick(Control<QPushButton>(dialog, CPLENKManagerDiagDlg::kClose), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(finished.wait(60000));

    EXPECT_EQ(Control<QLabel>(dialog, CPLENKManagerDiagDlg::kStatus)->text(), "Diagnostic Completed.");
    EXPECT_EQ(Control<QProgressBar>(dialog, CPLENKManagerDiagDlg::kProgress)->value(), 100);
    std::string log = ReadFile(m_log->Path());
    for (const char* passed : {"Calling WebService : PASSED", "Download Service : PASSED", "Upload Service : PASSED"})
        EXPECT_NE(log.find(passed), std::string::npos) << passed;

    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(dialog.grab().save(folder + "/diagnostic-after-run.png"));

    QTest::mouseClick(Control<QPushButton>(dialog, CPLENKManagerDiagDlg::kClose), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
