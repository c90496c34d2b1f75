// The upload pages' hand-over to the transfer windows and what they do with
// the window's result.
#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServices.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/NestedLoops.h"
#include "upload/files/ui/CDlgUploadPage.h"
#include "upload/transfer/CDlgUploadASPERAProgress.h"
#include "upload/transfer/CDlgUploadProgress.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <numeric>

namespace plenk {

namespace {

// Gives the row numbers 0 to count - 1 in ascending order, the order DeleteRows needs; 3 gives 0,
// 1, 2. A negative count is raised to 0 first, because converted to size_t it would ask for an
// enormous vector.
std::vector<int> FirstRows(int count)
{
    std::vector<int> rows(static_cast<std::size_t>(std::max(count, 0)));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

}  // namespace

// Shows the window and blocks the caller in a local event loop until the window emits finished,
// then returns its code. The loop is also the context of the connection and is destroyed before
// result, so the lambda cannot write to a result that is gone. The code stays 0 if the loop ends
// without that signal.
int CDlgUploadPage::RunTransferModally(QDialog& window)
{
    int result = 0;
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, [&](int code) {
        result = code;
        loop.quit();
    });
    // Qt applies a modality change only to a hidden window, so this has to come before show().
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    // An ending is refused while the transfer runs: this loop ends with it.
    const NestedLoop nested;
    loop.exec(QEventLoop::DialogExec);
    return result;
}

// The unit name under which this page's log lines appear. Both names are string literals, so the
// returned pointer stays valid and nobody has to free it.
const char* CDlgUploadPage::SourceUnit() const
{
    return m_model.Kind() == UploadPageKind::Release ? "DlgUpload" : "DlgUploadAdvertising";
}

std::string CDlgUploadPage::IdText() const { return m_idEdit->text().toStdString(); }

void CDlgUploadPage::SetIdText(const std::string& text) { m_idEdit->setText(QString::fromStdString(text)); }

// Runs one upload from the question to the result: it checks the rows, copies them into the
// transfer arrays, blocks while the transfer window runs and then applies the outcome to the page.
// The early returns come before anything is changed, so a refused upload leaves the settings and
// arrays as they were.
void CDlgUploadPage::HandOver(TransferWindowKind window, const std::string& title, bool releaseFlag)
{
    if (!Settings() || m_model.RowCount() == 0) return;
    if (!ConfirmReupload(m_model.RowCount())) return;
    // With no organisation in the combo the contact texts stay as the log-in made them.
    const int organization = m_organizations->currentIndex();
    int contactListId = Settings()->contact_list_id;
    // The combo's index must also be valid in the model's organisation list. The chosen id is
    // stored before the settings snapshot is taken below, so moving this block after the snapshot
    // would leave the transfer with the earlier id.
    if (organization >= 0 && organization < static_cast<int>(m_model.Organizations().size())) {
        contactListId = m_model.ContactListIdAt(organization);
        Settings()->SetContactListId(contactListId);
    }
    // The arrays belong to the page and are reused by later uploads. The transfer window gets only
    // a raw pointer to them, so they must not be replaced while it runs.
    if (!m_transferArrays) m_transferArrays = std::make_unique<TransferFileArrays>();
    const int fileCount = CopyRowsToTransferArrays(m_model, window, *m_transferArrays);
    // The transfer runs on a copy, so a preferences reload never changes it midway.
    const AgentSettings settings = SettingsSnapshot();

    TransferRun run = window == TransferWindowKind::Web
                          ? RunWebTransfer(settings, fileCount, title, releaseFlag)
                          : RunAcceleratedTransfer(settings, fileCount, title, releaseFlag);
    run.handedRows = fileCount;
    // The page keeps handling events while the window runs, so its row count may have changed.
    // With 5 rows handed over and 7 now present this gives 5; with 3 present it gives 3, which
    // keeps the row lookups below inside the model.
    const int rows = std::min(fileCount, m_model.RowCount());
    // The names are collected before ApplyUploadOutcome, which may delete rows and so shift the
    // numbers these lists rely on.
    const std::vector<std::string> unconfirmed = DisplayNames(UnconfirmedRows(run.fileResults, rows));
    const std::vector<std::string> failed = DisplayNames(FailedRows(run.fileResults, rows, run.failedResult));
    ApplyUploadOutcome(UploadOutcomeFor(m_model.Kind(), window, run.result, UploadSupportText(settings),
                                        run.releaseUnanswered, unconfirmed, failed),
                       run, contactListId);
}

// Reads the names from the model as it is now and keeps the order of the given rows, so every
// number must still be a valid row.
std::vector<std::string> CDlgUploadPage::DisplayNames(const std::vector<int>& rows) const
{
    std::vector<std::string> names;
    for (int row : rows) names.push_back(m_model.Text(row, kUploadDisplayName));
    return names;
}

// Asks one question for all marked rows among the first rowCount, and none if no row is marked.
// With rows 1 and 3 of 5 marked, the user sees both names in a single box. A no makes HandOver
// stop before it touches settings or arrays.
bool CDlgUploadPage::ConfirmReupload(int rowCount)
{
    std::vector<int> marked;
    for (int row = 0; row < rowCount; ++row)
        if (m_model.PossiblyUploaded(row)) marked.push_back(row);
    if (marked.empty()) return true;
    // The mark stays until the file is committed: a yes is asked again after
    // another upload that leaves it unconfirmed or failed.
    if (ShowPlenkMessageBox(ReuploadQuestion(DisplayNames(marked)), kButtonsYesNo, kIconQuestion, window())) {
        WriteLogDebug("PLENK Manager: DLGUploadAsset: the user chose to upload again files the service may hold.",
                      PLENK_LOCATION(SourceUnit()));
        return true;
    }
    return false;
}

// Runs the web transfer window and copies its results out before the window is destroyed on
// return. It leaves currentPaths empty, so the path write-back in ApplyUploadOutcome has no row to
// change after a web transfer.
CDlgUploadPage::TransferRun CDlgUploadPage::RunWebTransfer(const AgentSettings& settings, int fileCount,
                                                           const std::string& title, bool releaseFlag)
{
    TransferRun run;
    auto transfer = std::make_unique<CDlgUploadProgress>(
        settings, UploadJob{m_transferArrays.get(), fileCount, releaseFlag, title}, window());
    transfer->SetTray(m_tray);
    // A borrowed pointer to the local window, valid only while this method runs. It is cleared
    // before the return, since the unique_ptr deletes the window then.
    m_webTransferWindow = transfer.get();
    m_uploadRunning = true;
    run.result = RunTransferModally(*transfer);
    m_uploadRunning = false;
    run.fileResults = transfer->Progress().FileUploadResults();
    run.releaseUnanswered = transfer->Progress().ReleaseCommitUnanswered();
    run.failedResult = transfer->Progress().FailedFileResult();
    m_webTransferWindow = nullptr;
    return run;
}

// Works like RunWebTransfer, with a fresh GUID as the token of each run and with the file paths as
// they stand after the transfer. It does not set failedResult, which keeps the default of
// TransferRun.
CDlgUploadPage::TransferRun CDlgUploadPage::RunAcceleratedTransfer(const AgentSettings& settings, int fileCount,
                                                                   const std::string& title, bool releaseFlag)
{
    TransferRun run;
    AsperaUploadJob job;
    job.arrays = m_transferArrays.get();
    job.fileCount = fileCount;
    job.isRelease = releaseFlag;
    job.releaseTitle = title;
    job.uploadToken = CreateGuidText();
    auto transfer = std::make_unique<CDlgUploadASPERAProgress>(settings, std::move(job), window());
    transfer->SetTray(m_tray);
    m_asperaTransferWindow = transfer.get();
    m_uploadRunning = true;
    run.result = RunTransferModally(*transfer);
    m_uploadRunning = false;
    run.fileResults = transfer->Progress().FileUploadResults();
    run.releaseUnanswered = transfer->Progress().ReleaseCommitUnanswered();
    // Only the first fileCount paths belong to this upload. The progress object must hold at least
    // that many, and they are copied because it goes away with the window.
    run.currentPaths.assign(transfer->Progress().FilePaths().begin(),
                            transfer->Progress().FilePaths().begin() + fileCount);
    m_asperaTransferWindow = nullptr;
    return run;
}

// Waits until the add-files work is done, and returns true when the upload may go on. Handling
// events can lead back into this method; that inner call gets false, so only the outer one starts
// the upload.
bool CDlgUploadPage::FinishAddingBeforeUpload()
{
    if (m_waitingForAdd) return false;
    if (!AddingFiles()) return true;
    // Counts as a running upload, so no session end takes the page away meanwhile.
    m_waitingForAdd = true;
    m_uploadRunning = true;
    const NestedLoop nested({}, NestedLoop::Runs::OnTheCallersLevel);
    while (AddingFiles()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // One more pass handles what was still queued when the adding ended, so that the rows are
    // complete before the upload reads them.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_uploadRunning = false;
    m_waitingForAdd = false;
    return true;
}

// Carries out the steps the outcome asks for, in an order that matters: paths are written while
// the row numbers still match the hand-over, rows are removed later, and the message comes last,
// when the page already shows its final state.
void CDlgUploadPage::ApplyUploadOutcome(const UploadOutcome& outcome, const TransferRun& run, int contactListId)
{
    // Rows added while the window ran were not part of the upload: they stay as they are.
    const int rowCount = std::min(run.handedRows, m_model.RowCount());
    if (outcome.writeBackAllPaths)
        for (int row = 0; row < rowCount && row < static_cast<int>(run.currentPaths.size()); ++row)
            SetRowText(row, kUploadPath,
                       ListedPathAfterUpload(m_model.Text(row, kUploadPath), run.currentPaths[row],
                                             m_userFiles[m_model.Text(row, kUploadAssetGuid)]));
    if (outcome.resetPage) ResetAfterUpload(rowCount);
    if (outcome.emptyChunkFolder) DeleteFolderFiles(Settings()->home_folder, "data/tmp/upload/chunk/");
    if (outcome.openCreatedPage) OpenPlenkWebBrowser(2, *Settings(), run.result, {}, contactListId);
    if (outcome.restoreIdPlaceholder) SetIdText(m_idField.placeholder);
    // Marking comes before removal because both lists count rows as they were handed over. If rows
    // 0 and 1 are uploaded and row 2 is unconfirmed, removing first would turn row 2 into row 0
    // and the mark would miss it.
    if (outcome.markUnconfirmedRows)
        for (int row : UnconfirmedRows(run.fileResults, rowCount)) MarkPossiblyUploaded(row);
    if (outcome.removeUploadedRows) DeleteRows(UploadedRows(run.fileResults, rowCount));
    if (outcome.selectFirstRow) SelectFirstRow();
    if (!outcome.errorLog.empty()) WriteLogError(outcome.errorLog, PLENK_LOCATION(SourceUnit()));
    if (!outcome.message.empty()) ShowPlenkMessageBox(outcome.message, kButtonsOk, kIconInformation, window());
}

// Clears the page after an upload but spares rows added meanwhile. With 3 rows handed over and 5
// present, rows 0 to 2 go and the two new ones become rows 0 and 1; otherwise list and model are
// emptied completely.
void CDlgUploadPage::ResetAfterUpload(int handedRows)
{
    SetIdText(m_idField.placeholder);
    if (handedRows < m_model.RowCount()) {
        m_releaseEditA->clear();
        m_releaseEditB->clear();
        DeleteRows(FirstRows(handedRows));
        return;
    }
    // Raised around the clearing, as in DeleteRows, so that code reached through the list's
    // selection signals can tell that the page itself is changing the rows.
    m_selecting = true;
    m_list->clear();
    m_selecting = false;
    m_model.RemoveAllRows();
    m_total->setText(QStringLiteral("0 MB"));
    m_releaseEditA->clear();
    m_releaseEditB->clear();
    ApplyAddEnabled();
    EnableRowButtons();
    update();
}

// Removes the given rows from list and model together. The numbers must be ascending and without
// duplicates: for 1 and 3 the loop deletes 3 and then 1, whereas a repeated number would take a
// second, different row. An empty list leaves the current row as it is.
void CDlgUploadPage::DeleteRows(const std::vector<int>& rows)
{
    if (rows.empty()) return;
    m_selecting = true;
    // From the last row up, so the indices of the rows still to delete hold.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Deleting a tree item also takes it out of its tree, so list and model lose the same row
        // in step.
        delete m_list->topLevelItem(*row);
        m_model.RemoveRow(*row);
    }
    m_selecting = false;
    m_model.SetCurrentRow(0);
    ApplyAddEnabled();
    EnableRowButtons();
    UpdateTotalSize();
}

}  // namespace plenk
