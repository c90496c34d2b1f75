#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "upload/transfer/UploadProgressView.h"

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

// The controls of dialog template 264 that both upload transfer windows show
// (rows, two bars, labels, Cancel, notifier, tray) and the view their
// controllers drive. A window over it names its controller through the three
// hooks below.
class UploadProgressWindow : public CDialogSK, public PlenkBkgroundClr, public UploadProgressView {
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

    // The main window's tray icon, lent for the upload.
    void SetTray(CSystemTray* tray) { m_tray = tray; }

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
    explicit UploadProgressWindow(QWidget* parent);

    // The controls' first state, with `timeText` in the time label.
    void InitControls(const char* timeText);
    bool CloseOffered() const { return m_closeOffered; }

    // A tick of timer `id`, the workers' hand-over, and the Cancel button.
    virtual void OnControllerTimer(int id) = 0;
    virtual void RunControllerPosted() = 0;
    virtual void OnCancelButton() = 0;

private:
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
};

}  // namespace plenk
