#pragma once
#include "core/settings/AgentSettings.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "tools/transcoder/logic/TranscodeRun.h"

#include <QTimer>
#include <memory>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace plenk {

class CPlenkCBitmapButton;
class CProgressListCtrl;
class CSystemTray;
class CTextProgressCtrl;

// The modal window in which a run of transcode jobs takes place: one row per
// job with its state, the running job's bar, the run's percentage, the
// current file, the tray icon animated. It ends by itself 1.5 s after the last
// job, or once a confirmed cancel has stopped the encoder.
class CDlgTranscodeProgress final : public CDialogSK, public PlenkBkgroundClr, public TranscodeProgressView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 446;
    enum {
        kCancel = 1282,
        kJobList = 1440,
        kProcessingBar = 1441,
        kOverallBar = 1442,
        kCurrentFile = 1443,
        kCancelPlaceholder = 1444,
        kPicture = 1445,
    };
    static constexpr int kTickMs = 1000;
    static constexpr int kClosingPauseMs = 1500;

    // The tray icon is the main window's, lent for the run (may be null).
    CDlgTranscodeProgress(std::vector<TranscodeJob> jobs, const AgentSettings& settings, CSystemTray* tray,
                          QWidget* parent = nullptr);
    ~CDlgTranscodeProgress() override;

    // The question, then the running encoder is ended and later jobs cancelled.
    void OnCancelJobs();

    // Each job with its final state, once the window has ended.
    const std::vector<TranscodeJob>& Jobs() const { return m_run->Jobs(); }
    const TranscodeRun& Run() const { return *m_run; }
    CProgressListCtrl* JobList() const { return m_jobList; }
    CTextProgressCtrl* ProcessingBar() const { return m_processingBar; }
    CTextProgressCtrl* OverallBar() const { return m_overallBar; }
    QLabel* CurrentFileLabel() const { return m_currentFile; }
    QPlainTextEdit* EncoderOutput() const { return m_encoderOutput; }  // null unless the settings show it

    void reject() override;

    // TranscodeProgressView
    void ShowJobState(int job, TranscodeJobState state) override;
    void ShowJobStart(int job, int jobCount, const std::string& name) override;
    void ShowJobBar(int position) override;
    void ShowOverall(int percent) override;
    void EndRun(bool cancelled) override;

protected:
    void OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void InsertJobRows(const std::vector<TranscodeJob>& jobs);
    void RestoreTrayIcon();
    void AppendEncoderOutput(const QString& text);

    CSystemTray* m_tray;
    QLabel* m_picture;
    QLabel* m_currentFile;
    CTextProgressCtrl* m_processingBar;
    CTextProgressCtrl* m_overallBar;
    CProgressListCtrl* m_jobList;
    QWidget* m_cancelPlaceholder;
    CPlenkCBitmapButton* m_cancel;
    QPlainTextEdit* m_encoderOutput = nullptr;
    QTimer m_tick;
    bool m_ending = false;
    std::unique_ptr<TranscodeRun> m_run;  // last: its worker ends before the controls go
};

}  // namespace plenk
