#include "shell/app/CSubMenuDownloadDlg.h"

#include "core/settings/AgentSettings.h"
#include "shell/app/DesktopOpen.h"
#include "shell/widgets/CPlenkCBitmapButton.h"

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
    m_tray = tray;
    for (int id : {kCheck, kAudioFolder, kVideoFolder, kInstructions}) Button(id)->setEnabled(false);
}

void CSubMenuDownloadDlg::OnCheckForDownloads()
{
    if (!HasDownloadWindow()) return;
}

void CSubMenuDownloadDlg::RunScheduledCheck()
{
    if (!HasDownloadWindow()) return;
}

void CSubMenuDownloadDlg::RunScheduledAutoDownload()
{
    if (!HasDownloadWindow()) return;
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
