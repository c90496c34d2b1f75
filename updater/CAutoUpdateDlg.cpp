/*
 * Shows a small status window and runs the update pass inside it. RunModal queues the pass on the
 * window's own event loop; m_run then calls back into this object to show status, wait, ask,
 * report errors and download. When the pass returns, the window closes.
 */
#include "updater/CAutoUpdateDlg.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/RunOnWorker.h"
#include "shell/widgets/SkinImages.h"
#include "updater/CDlgDownloadUpdates.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

namespace plenk {

CAutoUpdateDlg::CAutoUpdateDlg(UpdaterArguments arguments, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_stcPicture(new QLabel(this)),
      m_stcStatus(new QLabel(QStringLiteral("Static"), this)),
      m_run(std::move(arguments), *this)
{
    setWindowTitle(QStringLiteral("PlenkAutoUpdater"));
    // Only a title bar is requested, so the window has no close button to interrupt the pass.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(DialogUnits::ToPixels(299, 68));
    SetControlId(m_stcPicture, kPicture);
    m_stcPicture->move(DialogUnits::ToPixels(7, 7, 20, 20).topLeft());
    SetControlId(m_stcStatus, kStatus);
    m_stcStatus->setGeometry(DialogUnits::ToPixels(95, 17, 190, 37));
    m_stcStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stcStatus->setWordWrap(true);
    SetUpdaterColors(true);
}

void CAutoUpdateDlg::OnInitDialog()
{
    const QPixmap picture = UpdaterSkinBitmap(updaterskin::kIconInformation);
    m_stcPicture->setPixmap(picture);
    // The constructor set only the position; the size comes from the loaded picture.
    m_stcPicture->resize(picture.size());
    ApplyUpdaterSkin(true, true);
    OnCtlColor(this);
}

int CAutoUpdateDlg::RunModal()
{
    // The pass starts from the window's own loop, once the window is up.
    QTimer::singleShot(0, this, [this] {
        // Blocks this timer call until the pass is over; the modal result is 0 whatever its
        // outcome.
        m_run.Run();
        done(0);
    });
    return ExecDialog(*this);
}

void CAutoUpdateDlg::SetStatusText(const std::string& text)
{
    m_stcStatus->setText(QString::fromStdString(text));
    repaint();  // at once: the run may keep this thread busy next
}

QString CAutoUpdateDlg::StatusText() const { return m_stcStatus->text(); }

// Waits in a nested loop, so timers and repaints go on while user input is held back until it
// ends. The NestedLoop guard carries a way to quit the wait early.
void CAutoUpdateDlg::Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    const NestedLoop nested([&loop] { loop.quit(); });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CAutoUpdateDlg::ShowWindow(bool visible) { setVisible(visible); }

void CAutoUpdateDlg::RunBlocking(const std::function<void()>& work) { RunOnWorker(work); }

void CAutoUpdateDlg::ShowError(const std::string& text)
{
    ShowPlainErrorBox("PLENK Manager", text, this);
}

int CAutoUpdateDlg::RunDownloadWindow(const UpdateDictionary& dictionary, const UpdateConnection& connection,
                                      std::string& failure)
{
    CDlgDownloadUpdates window;
    window.SetDictionary(dictionary);
    window.SetConnection(connection);
    const int result = ExecDialog(window);
    // Overwritten after every download, whatever the result, so callers should judge by the return
    // value.
    failure = window.FailureCause();
    return result;
}

bool CAutoUpdateDlg::AskQuestion(const std::string& text)
{
    return ShowPlenkMessageBox(text, kButtonsYesNo, kIconQuestion, nullptr, MessageBoxVariant::Updater);
}

bool CAutoUpdateDlg::DownloadInstaller(const UpdateConnection& connection, const std::string& path)
{
    // Needs no dictionary and isn't run through ExecDialog here, unlike the window in
    // RunDownloadWindow.
    CDlgDownloadUpdates installer;
    installer.SetConnection(connection);
    return installer.DownloadInstaller(path);
}

}  // namespace plenk
