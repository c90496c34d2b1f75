#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/MainWindowPage.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "upload/files/CdAdd.h"
#include "upload/files/IncompleteUploads.h"
#include "upload/files/UploadHandOver.h"
#include "upload/files/UploadPageModel.h"
#include "upload/files/qa/QualityTester.h"
#include "upload/transfer/UploadTypes.h"

#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QTreeWidgetItem;

namespace plenk {

class AddFilesWorker;
class CDlgImportFile;
class CIpListCtrl;
class CPlenkCBitmapButton;
class CSystemTray;
class PageAddFilesUi;
class PageVideoQAHost;
class CWaitProgressDlg;
class VideoQualityGate;
struct TransferFileArrays;

// What the release and order pages share: the file list over the page
// model, the six file buttons, the total, the organisation combo and the ID
// edit, laid out on dialog template 162. The main window drives it through
// MainWindowPage and the session calls below.
class CDlgUploadPage : public CDialogSK, public PlenkBkgroundClr, public MainWindowPage, private CdAddPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 162;
    static constexpr int kNoticeMilliseconds = 3000;

    // Control ids of the template.
    static constexpr int kAddFiles = 1038;
    static constexpr int kAddFromCd = 1039;
    static constexpr int kRemove = 1040;
    static constexpr int kRemoveAll = 1282;
    static constexpr int kOpen = 1041;
    static constexpr int kEditInfo = 1042;
    static constexpr int kFileList = 1018;
    static constexpr int kTotal = 1155;
    static constexpr int kTotalLabel = 1202;
    static constexpr int kIdEdit = 1266;
    static constexpr int kIdLabel = 1170;
    static constexpr int kOrganizationLabel = 1171;
    static constexpr int kOrganizationCombo = 1321;
    static constexpr int kReleaseEditA = 1154;
    static constexpr int kReleaseEditB = 1019;

    CDlgUploadPage(UploadPageKind kind, QWidget* parent);
    ~CDlgUploadPage() override;

    // Session set-up, after each log-in: buttons, columns, labels by edition,
    // an empty combo and "0 MB".
    void InitForSession();
    // Contact list `index` (0 to 99) with its name and ContactListID; the
    // first entry stays selected.
    void AddOrganization(int index, const std::string& name, int contactListId);
    const std::vector<std::pair<std::string, int>>& Organizations() const { return m_model.Organizations(); }
    // The ContactListID of the selected organisation (0 without one).
    int SelectedContactListId() const;

    // Moves the controls 125 pixels left while the menu is shown, back when it
    // is hidden; a second call in the same direction moves nothing.
    void SlidePanel(bool open);
    void SelectRow(int row);
    void SelectFirstRow();
    void EnableRowButtons();
    // Add Files and Add from CD (off at the row limit or the maximum size).
    void SetAddButtonsEnabled(bool enabled);
    // The total line; at the maximum upload size the add buttons go off and
    // the import pop-up shows the notice, hiding itself after 3 s.
    void UpdateTotalSize();

    // Records: appended with their full column texts, changed one cell at a time.
    int AddRow(std::vector<std::string> texts);
    void SetRowText(int row, int column, const std::string& text);
    const UploadPageModel& Model() const { return m_model; }
    // The service may already hold the row's file (its commit went out
    // unanswered): the name shows it, and uploading it again asks first.
    void MarkPossiblyUploaded(int row);
    static constexpr char kPossiblyUploadedMark[] = " (possibly uploaded)";

    // Add Files: the file dialog, then the chosen files are checked on the
    // add-files worker; dropped files take the same way.
    void OnAddFiles();
    void AddFiles(const std::vector<std::string>& paths);
    bool AddingFiles() const;
    void WaitForAddedFiles();
    // Add from CD: the chosen tracks ripped into <home>/data/tmp/upload/ as
    // <GUID>.wav, one row per ripped track, never beyond 99 rows.
    void OnAddFromCD();
    // The CD track and rip dialogs (not owned); none: there is no disc.
    void SetCdRipSource(CdRipSource* source) { m_cdSource = source; }
    // Folder of libQelMP3Checker.so and of the quality tester module: the
    // program's own folder unless set.
    void SetCheckerFolder(const std::string& folder);

    // For the add-files worker.
    void ShowImportText(const std::string& text);
    void HideImportText();
    void ShowMaximumNotice();
    void FinishAddBatch() override;

    void OnRemoveFile();
    void OnRemoveAllFiles();
    void OnOpenFile();
    // Upload (command 1045 and the main window's action button): the page's
    // checks, then the hand-over to a transfer window.
    virtual void OnUpload() = 0;

    // MainWindowPage.
    void OnMenuSlide(bool menuShown) override { SlidePanel(menuShown); }
    void OnPageAction() override { OnUpload(); }
    bool IsJobRunning() const override { return m_uploadRunning; }
    void BringJobToFront() override;

    // The main window's tray icon, lent to the transfer windows.
    void SetTray(CSystemTray* tray) { m_tray = tray; }
    // The transfer window of the running upload (null between uploads).
    QWidget* WebTransferWindow() const { return m_webTransferWindow; }
    QWidget* AcceleratedTransferWindow() const { return m_asperaTransferWindow; }

    // The main window's help address, handed on to the metadata editor.
    void SetHelpUrl(const std::string& url) { m_helpUrl = url; }
    const std::string& HelpUrl() const { return m_helpUrl; }
    // Set by the rip and upload workers; StopWorkers asks them to end.
    void SetRipRunning(bool running) override { m_ripRunning = running; }
    void SetUploadRunning(bool running) { m_uploadRunning = running; }
    void StopWorkers() { m_running = false; }

    // Copies an accelerated upload left in <home>/data/tmp/upload/ASPERA/
    // (the first 100 in listing order; folders and other names stay untouched).
    bool FindIncompleteAsperaUploads();
    // After a log-in: names what a stopped accelerated upload may have left
    // at the service, then offers what is left to send through `ask` (the
    // question names each file); Yes resumes it, No, or nothing to send,
    // deletes it.
    void OfferIncompleteAsperaUploads(const std::function<bool(const std::string&)>& ask);
    // Sends the found copies again in the accelerated window's resume mode;
    // a complete resume empties the list, a cancelled one keeps it quietly,
    // any other end says so and keeps it.
    void ResumeIncompleteAsperaUploads();
    // Deletes exactly the found copies, and names the files the deleted
    // notes leave at the service outside their release.
    void DeleteIncompleteAsperaUploads();
    const std::vector<StagedUpload>& IncompleteUploads() const { return m_incomplete.Found(); }

    // Controls, for the workers of the page and for tests.
    CPlenkCBitmapButton* Button(int id) const;
    CIpListCtrl* FileList() const { return m_list; }
    QLineEdit* IdEdit() const { return m_idEdit; }
    QComboBox* OrganizationCombo() const { return m_organizations; }
    QString TotalText() const;
    CDlgImportFile* ImportPopup() const { return m_importPopup.get(); }
    // The quality-check pop-up, made at the first session set-up.
    CWaitProgressDlg* QualityCheckPopup() const { return m_qaPopup.get(); }
    // The quality tests of the pop-up made next (unless set, the tester module
    // in the checker folder as it is at the first session set-up).
    void SetQualityTesterFactory(QualityTesterFactory makeTester);

protected:
    // The hand-over both pages share: the chosen organisation into the
    // contact texts, every row into the transfer arrays, the transfer window
    // run modally with the upload-started mark set, then its result applied.
    void HandOver(TransferWindowKind window, const std::string& title, bool releaseFlag);
    // Upload's first step: a running add batch ends first, so that its files
    // are checked and handed over with the others. The page keeps painting
    // and serving the batch's questions meanwhile; other input waits. False
    // for a second Upload while the first one waits.
    bool FinishAddingBeforeUpload();
    // The transfer window's own end (done) is the result. QDialog::exec would
    // end as soon as the window hides itself, which both transfer windows do
    // before their end (and the web one whenever its close box is used), and
    // would then return 0, a release id.
    static int RunTransferModally(QDialog& window);
    const char* SourceUnit() const;
    void SetIdText(const std::string& text);
    std::string IdText() const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // CdAddPage.
    int RowCount() const override { return m_model.RowCount(); }
    DiscEditTexts DiscEdits() const override;
    void SetDiscEdits(const DiscEditTexts& texts) override;
    void AddCdRow(std::vector<std::string> texts) override;
    void StopAtRowLimit() override;

    CPlenkCBitmapButton* MakeButton(int id, int placeholderY, int normal, int pressed, int disabled);
    void SetupFileList();
    void ShowRowImages();
    void OnCurrentItemChanged(QTreeWidgetItem* current);
    void OnIdFocus(bool focusIn);
    void ApplyAddEnabled();
    // The window's end: result, per-file results and (accelerated) current paths.
    struct TransferRun {
        int handedRows = 0;  // the first rows, the ones the window was given
        int result = 0;
        std::array<int, kMaxTransferFiles> fileResults{};
        std::vector<std::string> currentPaths;
        bool releaseUnanswered = false;  // the release commit got no answer
        int failedResult = kFileResultFailed;  // a failed file's result on the route that ran
    };
    TransferRun RunWebTransfer(const AgentSettings& settings, int fileCount, const std::string& title,
                               bool releaseFlag);
    TransferRun RunAcceleratedTransfer(const AgentSettings& settings, int fileCount, const std::string& title,
                                       bool releaseFlag);
    void ApplyUploadOutcome(const UploadOutcome& outcome, const TransferRun& run, int contactListId);
    // The names of the rows (among the first `rowCount`) marked possibly
    // uploaded are asked about before they go out again: false when the user
    // says No.
    bool ConfirmReupload(int rowCount);
    std::vector<std::string> DisplayNames(const std::vector<int>& rows) const;
    void ResetAfterUpload(int handedRows);
    void DeleteRows(const std::vector<int>& rows);

    UploadPageModel m_model;
    IdFieldState m_idField;
    CIpListCtrl* m_list;
    std::vector<CPlenkCBitmapButton*> m_buttons;
    QLabel* m_totalLabel;
    QLabel* m_total;
    QLabel* m_idLabel;
    QLabel* m_organizationLabel;
    QLineEdit* m_idEdit;
    QLineEdit* m_releaseEditA;
    QLineEdit* m_releaseEditB;
    QComboBox* m_organizations;
    std::unique_ptr<CDlgImportFile> m_importPopup;
    QTimer m_noticeTimer;
    bool m_selecting = false;
    std::string m_checkerFolder;
    QualityTesterFactory m_makeTester;
    std::unique_ptr<CWaitProgressDlg> m_qaPopup;
    std::unique_ptr<PageVideoQAHost> m_videoQAHost;
    std::unique_ptr<VideoQualityGate> m_videoCheck;
    std::unique_ptr<PageAddFilesUi> m_addFilesUi;
    std::unique_ptr<AddFilesWorker> m_addFilesWorker;
    std::unique_ptr<NoCdDrive> m_noCdDrive;
    CdRipSource* m_cdSource = nullptr;
    CSystemTray* m_tray = nullptr;
    std::unique_ptr<TransferFileArrays> m_transferArrays;

    std::string m_helpUrl;
    std::atomic<bool> m_ripRunning{false};
    std::atomic<bool> m_uploadRunning{false};
    std::atomic<bool> m_running{false};
    bool m_waitingForAdd = false;
    QWidget* m_ripProgressWindow = nullptr;
    QWidget* m_asperaTransferWindow = nullptr;
    QWidget* m_webTransferWindow = nullptr;
    plenk::IncompleteUploads m_incomplete;
    // By asset GUID: the user's own file of a row that follows its staged copy.
    std::map<std::string, std::string> m_userFiles;
};

}  // namespace plenk
