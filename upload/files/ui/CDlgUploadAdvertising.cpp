#include "upload/files/ui/CDlgUploadAdvertising.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgUploadAdvertising::OnUpload()
{
    if (Model().RowCount() == 0) {
        ShowPlenkMessageBox(kNoFilesMessage, kButtonsOk, kIconInformation, window());
        return;
    }
    // The hidden ID edit is the order's title; it makes an order only when it holds one.
    if (Settings()->has_permission_82)
        UploadOrderAspera(IdText());
    else
        UploadOrderHttp(IdText());
}

void CDlgUploadAdvertising::UploadOrderHttp(const std::string& title)
{
    const UploadStartChoice choice = ChooseUploadStart(UploadPageKind::Order, SettingsSnapshot(), title);
    HandOver(TransferWindowKind::Web, title, choice.releaseFlag);
}

void CDlgUploadAdvertising::UploadOrderAspera(const std::string& title)
{
    const UploadStartChoice choice = ChooseUploadStart(UploadPageKind::Order, SettingsSnapshot(), title);
    HandOver(TransferWindowKind::Accelerated, title, choice.releaseFlag);
}

}  // namespace plenk
