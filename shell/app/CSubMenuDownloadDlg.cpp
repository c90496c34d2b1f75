/*
 * Starts download checks from a button or from a schedule, all through one download window that
 * DownloadWindow makes on first use. Both ways first get that window, then test the download
 * period and whether work is under way, and only then pass the contact info and start a check. A
 * click may ask the user or show the running job, whereas a scheduled call gives up silently. The
 * state queries read the window's cycle and never create a window.
 */
#include "shell/app/CSubMenuDownloadDlg.h"

#include "core/settings/AgentSettings.h"
#include "core/util/DownloadPeriod.h"
#include "download/ui/CDlgDownloadProgress.h"
#include "shell/app/DesktopOpen.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/NestedLoops.h"

#include <QPointer>

namespace plenk {

CSubMenuDownloadDlg::CSubMenuDownloadDlg(QWidget* parent)
    : CSubMenuDlg(kTemplateId, 1288,
                  {{kCheck, 324, 343, 0, false},
                   {kAudioFolder, 504, 505, 0, false},
                   {kVideoFolder, 506, 507, 0, false},
                   {kInstructions, 327, 346, 361, true}},
                  parent)
{
}

void CSubMenuDownloadDlg::PrepareForSession(CSystemTray* tray)
{
    // The tray is only stored here and reaches the window when DownloadWindow makes it, so this
    // call has to come before the first use.
    m_tray = tray;
    for (int id : {kCheck, kAudioFolder, kVideoFolder, kInstructions}) Button(id)->setEnabled(false);
}

// Defined here, where CDlgDownloadProgress is complete, because the unique_ptr member needs the
// full type to delete it.
CSubMenuDownloadDlg::~CSubMenuDownloadDlg() = default;

CDlgDownloadProgress* CSubMenuDownloadDlg::DownloadWindow()
{
    // Without settings nothing is made and null is returned; the next call tries again, so callers
    // must test the result.
    if (!m_window && Settings()) {
        m_window = std::make_unique<CDlgDownloadProgress>(*Settings(), m_engine, m_rules);
        m_window->SetTray(m_tray);
        connect(m_window.get(), &CDlgDownloadProgress::SupersededSession, this,
                &CSubMenuDownloadDlg::SessionSuperseded);
        connect(m_window.get(), &CDlgDownloadProgress::ExpiredSession, this, &CSubMenuDownloadDlg::SessionExpired);
    }
    return m_window.get();
}

int CSubMenuDownloadDlg::DownloadErrorCount() const { return m_window ? m_window->Cycle().errorList().count() : 0; }

void CSubMenuDownloadDlg::RestoreDownloadWindow()
{
    if (m_window) m_window->ShowWindow();
}

bool CSubMenuDownloadDlg::IsJobRunning() const { return m_window && m_window->Cycle().IsRunning(); }

bool CSubMenuDownloadDlg::IsCheckOrTransferRunning() const
{
    return m_window && (m_window->Cycle().IsChecking() || m_window->Cycle().IsDownloading());
}

// Requires non-null Settings(). With limit_download_times off the times are not looked at and the
// answer is false.
bool CSubMenuDownloadDlg::OutsideDownloadPeriod() const
{
    const AgentSettings& s = *Settings();
    return s.limit_download_times && !IsWithinDownloadPeriod(s.limit_download_start_time, s.limit_download_end_time);
}

void CSubMenuDownloadDlg::OnCheckForDownloads()
{
    CDlgDownloadProgress* window = DownloadWindow();
    if (!window) return;
    if (OutsideDownloadPeriod()) {
        CPlenkMessageBoxDlg box(this);
        box.SetMessageText(kOutsidePeriodQuestion);
        box.SetButtons(kButtonsYesNo);
        box.SetIcon(kIconInformation);
        // The question runs a nested event loop in which this page can be destroyed. The QPointer
        // then turns null, and returning at once keeps the code below from touching a dead object.
        const QPointer<CSubMenuDownloadDlg> self(this);
        if (ExecDialog(box) != kIdOk || !self) return;
    }
    // Tested after the question, since a job may have begun while it was open; a running job is
    // shown rather than started twice.
    if (IsJobRunning()) {
        window->ShowWindow();
        return;
    }
    window->SetContactInfoXml(Settings()->contact_info_xml);
    window->StartDownloadCheck(false);
}

void CSubMenuDownloadDlg::RunScheduledCheck()
{
    CDlgDownloadProgress* window = DownloadWindow();
    // The null test comes first because OutsideDownloadPeriod needs settings.
    // IsCheckOrTransferRunning is used instead of IsJobRunning so that processing alone does not
    // hold the schedule back.
    if (!window || OutsideDownloadPeriod() || IsCheckOrTransferRunning()) return;
    window->SetContactInfoXml(Settings()->contact_info_xml);
    window->StartDownloadCheck(true);
}

void CSubMenuDownloadDlg::RunScheduledAutoDownload()
{
    CDlgDownloadProgress* window = DownloadWindow();
    if (!window || OutsideDownloadPeriod() || IsCheckOrTransferRunning()) return;
    window->SetContactInfoXml(Settings()->contact_info_xml);
    window->StartAutoDownloadCheck();
}

void CSubMenuDownloadDlg::OnOpenAudioFolder()
{
    if (Settings()) OpenDownloadFolder(Settings()->audio_download_folder, Settings()->home_folder);
}

void CSubMenuDownloadDlg::OnOpenVideoFolder()
{
    if (Settings()) OpenDownloadFolder(Settings()->video_download_folder, Settings()->home_folder);
}

void CSubMenuDownloadDlg::OnButton(int id)
{
    if (id == kCheck) OnCheckForDownloads();
    if (id == kAudioFolder) OnOpenAudioFolder();
    if (id == kVideoFolder) OnOpenVideoFolder();
}

}  // namespace plenk
