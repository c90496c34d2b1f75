/*
 * Lets the user describe the files of an order and start their upload, with the ID edit's text as
 * the order's title. Editing goes through arrays that are loaded from the list and written back
 * after OK, while OnUpload picks the transfer by permission. The required values are checked
 * inside both upload methods, before the hand-over.
 */
#include "upload/files/ui/CDlgUploadAdvertising.h"

#include "core/log/Log.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/NestedLoops.h"
#include "upload/metadata/editor/OrderMetaDataHandOver.h"
#include "upload/metadata/order/ui/CDlgUploadMetaDataAdvertising.h"

#include <exception>

namespace plenk {

CDlgUploadAdvertising::CDlgUploadAdvertising(QWidget* parent) : CDlgUploadPage(UploadPageKind::Order, parent)
{
    // Several rows can be described at once.
    FileList()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(Button(kEditInfo), &QAbstractButton::clicked, this, &CDlgUploadAdvertising::OnEditInfo);
    // The list sends this signal only for a row, so a double click below the last one opens
    // nothing.
    connect(FileList(), &QTreeWidget::itemDoubleClicked, this, [this] { OnEditInfo(); });
}

void CDlgUploadAdvertising::OnEditInfo()
{
    std::vector<int> selected;
    for (QTreeWidgetItem* item : FileList()->selectedItems()) selected.push_back(FileList()->indexOfTopLevelItem(item));
    // The block spans loading, the modal editor and writing back, so a standard exception from one
    // of these steps is logged and goes no further.
    try {
        OrderMetaDataFileArrays arrays;
        arrays.HelpPath = HelpUrl();
        arrays.SettingsPointer = Settings();
        LoadOrderListFiles(Model(), selected, arrays);
        CDlgUploadMetaDataAdvertising editor(arrays, this);
        // Leaving without OK drops the arrays, and the rows stay untouched.
        if (ExecDialog(editor) != QDialog::Accepted) return;
        WriteBackOrderListFiles(arrays, Model().RowCount(), [this](int row, int column, const std::string& text) {
            SetRowText(row, column, text);
        });
    } catch (const std::exception&) {
        // Rows already rewritten stay as they are.
        WriteLogError("PLENK Manager: CDlgUploadAdvertising: Exception Thrown when viewing Metadata.",
                      PLENK_LOCATION("DlgUploadAdvertising"));
    }
}

bool CDlgUploadAdvertising::CheckRequiredValues()
{
    // An empty optional means that nothing is missing.
    const std::optional<std::string> message = MissingOrderValuesMessage(Model());
    if (!message) return true;
    ShowPlenkMessageBox(*message, kButtonsOk, kIconError, window());
    return false;
}

void CDlgUploadAdvertising::OnUpload()
{
    if (!FinishAddingBeforeUpload()) return;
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
    if (!CheckRequiredValues()) return;
    // Only the release flag is taken from the choice; the title goes on as it was passed in.
    const UploadStartChoice choice = ChooseUploadStart(UploadPageKind::Order, SettingsSnapshot(), title);
    HandOver(TransferWindowKind::Web, title, choice.releaseFlag);
}

// Differs from UploadOrderHttp only in the window kind, so the two need to change together.
void CDlgUploadAdvertising::UploadOrderAspera(const std::string& title)
{
    if (!CheckRequiredValues()) return;
    const UploadStartChoice choice = ChooseUploadStart(UploadPageKind::Order, SettingsSnapshot(), title);
    HandOver(TransferWindowKind::Accelerated, title, choice.releaseFlag);
}

}  // namespace plenk
