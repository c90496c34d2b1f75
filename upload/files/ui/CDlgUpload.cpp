/*
 * Lets the user describe the files of a release and start their upload. OnEditInfo copies the list
 * into arrays, lets the editor change them and writes them back after OK. OnUpload goes through
 * its checks in turn, picks the way of transfer by permission and ends in HandOver; an early
 * return on the way leaves the files unsent.
 */
#include "upload/files/ui/CDlgUpload.h"

#include "core/log/Log.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/NestedLoops.h"
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"
#include "upload/metadata/editor/ui/CDlgUploadMetaData.h"

#include <QEvent>
#include <QTimer>

namespace plenk {

CDlgUpload::CDlgUpload(QWidget* parent) : CDlgUploadPage(UploadPageKind::Release, parent)
{
    // Several rows can be described at once.
    FileList()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(Button(kEditInfo), &QAbstractButton::clicked, this, &CDlgUpload::OnEditInfo);
    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // miss the double click.
    FileList()->viewport()->installEventFilter(this);
}

bool CDlgUpload::eventFilter(QObject* watched, QEvent* event)
{
    // A double click anywhere in the list, on a row or below the last one,
    // edits the selection; the editor opens once the list has handled the click.
    if (watched == FileList()->viewport() && event->type() == QEvent::MouseButtonDblClick)
        QTimer::singleShot(0, this, &CDlgUpload::OnEditInfo);
    // The click is only observed here, so the base class still decides whether it goes on to the
    // list.
    return CDlgUploadPage::eventFilter(watched, event);
}

void CDlgUpload::OnEditInfo()
{
    std::vector<int> selected;
    // Selected items become row indexes for LoadReleaseFiles; no selection gives an empty vector.
    for (QTreeWidgetItem* item : FileList()->selectedItems()) selected.push_back(FileList()->indexOfTopLevelItem(item));
    MetaDataFileArrays arrays;
    arrays.HelpPath = HelpUrl();
    arrays.SettingsPointer = Settings();
    LoadReleaseFiles(Model(), selected, arrays);
    CDlgUploadMetaData editor(arrays, this);
    // Cancel ends here, before a row is touched; the edits reach the list only through the
    // write-back below.
    if (ExecDialog(editor) != QDialog::Accepted) return;
    WriteBackReleaseFiles(arrays, Model().RowCount(),
                          [this](int row, int column, const std::string& text) { SetRowText(row, column, text); });
}

bool CDlgUpload::CheckArtists()
{
    if (ReleaseArtistsValid(Model())) return true;
    ShowPlenkMessageBox(kBadArtistMessage, kButtonsOk, kIconError, this);
    return false;
}

void CDlgUpload::OnUpload()
{
    // Asked before the rows are counted, since the count is of use only once adding has ended.
    if (!FinishAddingBeforeUpload()) return;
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
        // No ends the upload; Yes empties the ID edit and goes on with the title and flag already
        // chosen, which are not worked out again.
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
    if (!CheckArtists()) {
        WriteLogDebug("PLENK Manager: DLGUploadAsset: HTTP: Upload not allowed due to 'Unknown' or Empry Artist field.",
                      PLENK_LOCATION("DlgUpload"));
        return;
    }
    // The flag decides only the log line here; the hand-over happens either way and takes the flag
    // along.
    if (releaseFlag)
        WriteLogDebug("PLENK Manager: DLGUploadAsset: HTTP: Release Creation Request with title: " + title,
                      PLENK_LOCATION("DlgUpload"));
    HandOver(TransferWindowKind::Web, title, releaseFlag);
}

// Takes the same steps as UploadReleaseHttp but for the accelerated window, so a change to the
// checks belongs in both.
void CDlgUpload::UploadReleaseAspera(const std::string& title, bool releaseFlag)
{
    if (!CheckArtists()) {
        WriteLogDebug(
            "PLENK Manager: DLGUploadAsset: ASPERA: Upload not allowed due to 'Unknown' or Empry Artist field.",
            PLENK_LOCATION("DlgUpload"));
        return;
    }
    if (releaseFlag)
        WriteLogDebug("PLENK Manager: DLGUploadAsset: ASPERA: Release Creation Request with title: " + title,
                      PLENK_LOCATION("DlgUpload"));
    HandOver(TransferWindowKind::Accelerated, title, releaseFlag);
}

}  // namespace plenk
