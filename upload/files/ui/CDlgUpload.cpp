#include "upload/files/ui/CDlgUpload.h"

#include "core/log/Log.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgUpload::OnUpload()
{
    if (Model().RowCount() == 0) {
        ShowPlenkMessageBox(kNoFilesMessage, kButtonsOk, kIconInformation, window());
        return;
    }
    UploadStartChoice choice = ChooseUploadStart(UploadPageKind::Release, SettingsSnapshot(), IdText());
    if (choice.step == UploadStartChoice::Refuse) {
        ShowPlenkMessageBox(choice.message, kButtonsOk, kIconError, window());
        return;
    }
    if (choice.step == UploadStartChoice::AskSubmissionId) {
        if (!ShowPlenkMessageBox(kSubmissionIdQuestion, kButtonsYesNo, kIconQuestion, window())) return;
        SetIdText({});
    }
    if (Settings()->has_permission_82)
        UploadReleaseAspera(choice.title, choice.releaseFlag);
    else
        UploadReleaseHttp(choice.title, choice.releaseFlag);
}

void CDlgUpload::UploadReleaseHttp(const std::string& title, bool releaseFlag)
{
    if (releaseFlag)
        WriteLogDebug("PLENK Manager: DLGUploadAsset: HTTP: Release Creation Request with title: " + title,
                      PLENK_LOCATION("DlgUpload"));
    HandOver(TransferWindowKind::Web, title, releaseFlag);
}

void CDlgUpload::UploadReleaseAspera(const std::string& title, bool releaseFlag)
{
    if (releaseFlag)
        WriteLogDebug("PLENK Manager: DLGUploadAsset: ASPERA: Release Creation Request with title: " + title,
                      PLENK_LOCATION("DlgUpload"));
    HandOver(TransferWindowKind::Accelerated, title, releaseFlag);
}

}  // namespace plenk
