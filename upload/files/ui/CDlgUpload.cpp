#include "upload/files/ui/CDlgUpload.h"

#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"
#include "upload/metadata/editor/ui/CDlgUploadMetaData.h"

namespace plenk {

CDlgUpload::CDlgUpload(QWidget* parent) : CDlgUploadPage(UploadPageKind::Release, parent)
{
    // Several rows can be described at once.
    FileList()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(Button(kEditInfo), &QAbstractButton::clicked, this, &CDlgUpload::OnEditInfo);
    connect(FileList(), &QTreeWidget::itemDoubleClicked, this, [this] { OnEditInfo(); });
}

void CDlgUpload::OnEditInfo()
{
    std::vector<int> selected;
    for (QTreeWidgetItem* item : FileList()->selectedItems()) selected.push_back(FileList()->indexOfTopLevelItem(item));
    MetaDataFileArrays arrays;
    arrays.HelpPath = HelpUrl();
    arrays.SettingsPointer = Settings();
    LoadReleaseFiles(Model(), selected, arrays);
    CDlgUploadMetaData editor(arrays, this);
    if (editor.exec() != QDialog::Accepted) return;
    WriteBackReleaseFiles(arrays, Model().RowCount(),
                          [this](int row, int column, const std::string& text) { SetRowText(row, column, text); });
}

bool CDlgUpload::CheckArtists()
{
    if (ReleaseArtistsValid(Model())) return true;
    ShowPlenkMessageBox(kBadArtistMessage, kButtonsOk, kIconError, this);
    return false;
}

}  // namespace plenk
