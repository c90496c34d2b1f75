#pragma once
#include "download/processing/DownloadProcessing.h"
#include "download/workflow/DownloadCycle.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QTimer>
#include <memory>

class QLabel;

namespace plenk {

class CDlgDownloadChild;
class CPlenkCBitmapButton;
class CProgressListCtrl;
class CSystemTray;
class CTaskbarNotifier;
class CTextProgressCtrl;

// The download window: a thin view over the download cycle. It shows the
// current transfer (caption, bar, estimate, rate) and one row per delivery of
// the cycle; the cycle's wake-ups and the window's timer move it on. Created
// hidden, once per session.
class CDlgDownloadProgress final : public CDialogSK, public PlenkBkgroundClr, public DownloadCycleView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 265;
    enum {
        kList = 1143,
        kMainBar = 1145,
        kCaption = 1146,
        kEstimate = 1147,
        kRate = 1148,
        kPicture = 1149,
        kCancelPlaceholder = 1150,
        kCancel = 1151,
    };

    // The settings, engine and rules belong to the caller and outlive the window.
    CDlgDownloadProgress(const AgentSettings& settings, WatermarkEmbedder& engine, CopyMoveRules& rules,
                         QWidget* parent = nullptr);
    ~CDlgDownloadProgress() override;

    // The main window's tray icon, lent for the session.
    void SetTray(CSystemTray* tray) { m_tray = tray; }
    void SetContactInfoXml(const std::string& xml) { m_cycle.SetContactInfoXml(xml); }
    bool StartDownloadCheck(bool silent) { return m_cycle.StartDownloadCheck(silent); }
    bool StartAutoDownloadCheck() { return m_cycle.StartAutoDownloadCheck(); }
    void OnCancelDownloads() { m_cycle.OnCancelDownloads(); }
    // The deliveries that failed or were cancelled this session, on the
    // service's report page in a modal window; nothing without any.
    void ShowDownloadErrorReport();

    const DownloadCycle& Cycle() const { return m_cycle; }
    DownloadCycle& Cycle() { return m_cycle; }
    CProgressListCtrl* List() const { return m_list; }
    CTextProgressCtrl* MainBar() const { return m_bar; }
    QLabel* CaptionLabel() const { return m_caption; }
    CTaskbarNotifier* Notifier() const { return m_notifier; }
    CTaskbarNotifier* WarningNotifier() const { return m_warning; }
    CDlgDownloadChild* WaitPopup() const { return m_wait.get(); }

signals:
    // A check found the session superseded; sent once, after its cycle ended.
    void SupersededSession();
    // The service refused the session's token mid-delivery; sent once, after its cycle ended.
    void ExpiredSession();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Initialise();

public:
    // DownloadCycleView: what the cycle shows, on the window's thread.
    void WakeUp() override;
    void ShowWindow() override;
    void HideWindow() override;
    void SetCaption(const std::string& text) override;
    void SetBar(int percent) override;
    void SetEstimate(const std::string& timeText, const std::string& rateText) override;
    void EnableCancel(bool enabled) override;
    int InsertRow(int row, const std::string& text) override;
    void SetRowText(int row, const std::string& text) override;
    void SetRowBar(int row, int value) override;
    void DeleteAllRows() override;
    void ShowWaitPopup(const std::string& text) override;
    void HideWaitPopup() override;
    void StartTrayAnimation() override;
    void SetTrayTooltip(const std::string& text) override;
    void ResetTrayIcon() override;
    void ShowBalloon(const std::string& text) override;
    void ShowWarningBalloon(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void SessionSuperseded() override { emit SupersededSession(); }
    void SessionExpired() override { emit ExpiredSession(); }

private:
    CProgressListCtrl* m_list;
    CTextProgressCtrl* m_bar;
    QLabel* m_caption;
    QLabel* m_estimate;
    QLabel* m_rate;
    QLabel* m_picture;
    QWidget* m_cancelPlaceholder;
    CPlenkCBitmapButton* m_cancel;
    CTaskbarNotifier* m_notifier;
    CTaskbarNotifier* m_warning;  // stays longer, above the completion notice
    std::unique_ptr<CDlgDownloadChild> m_wait;
    CSystemTray* m_tray = nullptr;
    const AgentSettings& m_settings;

    // The cycle first: processing reports to it until processing has ended.
    DownloadCycle m_cycle;
    DownloadProcessing m_processing;
    QTimer m_tick;
};

}  // namespace plenk
