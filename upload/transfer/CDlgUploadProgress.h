#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "upload/transfer/UploadProgress.h"

#include <QTimer>
#include <map>
#include <memory>

class QLabel;

namespace plenk {

class CPlenkCBitmapButton;
class CProgressListCtrl;
class CSystemTray;
class CTaskbarNotifier;
class CTextProgressCtrl;

// The routes this build runs: the award editions' uploads, the chunked web
// upload and the socket upload.
UploadWorkers DefaultUploadWorkers();

// The upload transfer window: a thin view over `UploadProgress`. Run modally
// by the release and order windows; the modal result is an `UploadResult`.
// Enter is ignored and Escape asks the cancel question while the upload
// runs; the close box hides the window (and its parent) and the upload goes on.
class CDlgUploadProgress final : public CDialogSK, public PlenkBkgroundClr, public UploadProgressView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 264;
    enum {
        kList = 1134,
        kOverallBar = 1135,
        kFileBar = 1136,
        kCancel = 1137,
        kFileLabel = 1138,
        kPicture = 1139,
        kTimeLabel = 1140,
        kRateLabel = 1141,
        kCancelPlaceholder = 1142,
    };

    // The settings and the job's arrays belong to the caller and outlive the window.
    CDlgUploadProgress(const AgentSettings& settings, UploadJob job, QWidget* parent = nullptr,
                       UploadWorkers workers = DefaultUploadWorkers());
    ~CDlgUploadProgress() override;

    // The main window's tray icon, lent for the upload.
    void SetTray(CSystemTray* tray) { m_tray = tray; }

    const UploadProgress& Progress() const { return *m_progress; }
    CProgressListCtrl* List() const { return m_list; }
    CTextProgressCtrl* FileBar() const { return m_fileBar; }
    CTextProgressCtrl* OverallBar() const { return m_overallBar; }
    QLabel* FileLabel() const { return m_fileLabel; }
    QLabel* TimeLabel() const { return m_timeLabel; }
    QLabel* RateLabel() const { return m_rateLabel; }
    CPlenkCBitmapButton* CancelButton() const { return m_cancel; }
    CTaskbarNotifier* Notifier() const { return m_notifier; }

    // UploadProgressView
    void SetCaption(const std::string& text) override;
    void SetCurrentFileLabel(const std::string& text) override;
    void SetFileBar(int position, const std::string& text) override;
    void SetOverallBar(int position, const std::string& text) override;
    void SetTimeText(const std::string& text) override;
    void SetRateText(const std::string& text) override;
    void InsertRow(int row, const std::string& text) override;
    void SetRowText(int row, const std::string& text) override;
    void SetRowBar(int row, int position) override;
    void DeleteAllRows() override;
    void EnableCancel(bool enabled) override;
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    void StartTrayAnimation() override;
    void SetTrayTooltip(const std::string& text) override;
    void RestoreTrayIcon() override;
    void ShowBalloon(const std::string& text) override;
    bool AskCancel(const std::string& question) override;
    void ShowMessage(const std::string& text) override;
    void OfferClose() override;
    void HideWindow() override;
    void EndWindow(int result, int delayMs) override;
    void WakeWindow() override;

protected:
    void OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

private:
    void OnCancelUploads();

    CProgressListCtrl* m_list;
    CTextProgressCtrl* m_overallBar;
    CTextProgressCtrl* m_fileBar;
    QLabel* m_fileLabel;
    QLabel* m_picture;
    QLabel* m_timeLabel;
    QLabel* m_rateLabel;
    QWidget* m_cancelPlaceholder;
    CPlenkCBitmapButton* m_cancel;
    CTaskbarNotifier* m_notifier;
    CSystemTray* m_tray = nullptr;
    bool m_closeOffered = false;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    std::unique_ptr<UploadProgress> m_progress;
};

}  // namespace plenk
