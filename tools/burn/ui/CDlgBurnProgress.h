#pragma once
// The burn progress window: a thin view over BurnProgressRun, ticked once a
// second. Ends with 1 after a burn that went through; 0 after a cancel, a
// refused disc, a failed burn, or through Close when nothing could start.
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "tools/burn/BurnProgressRun.h"
#include "tools/cd/ui/CdWindowParts.h"

#include <QTimer>

class QLabel;

namespace plenk {

class CPlenkCBitmapButton;
class CSystemTray;
class CTextProgressCtrl;

class CDlgBurnProgress final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 308;
    enum {
        kBar = 1232,
        kPicture = 1233,
        kEstimate = 1234,
        kSpeed = 1235,
        kStatus = 1236,
        kCancel = 1237,
        kCancelPlace = 1238,
        kClose = 2,  // shown instead of Cancel when no burn could start
    };

    explicit CDlgBurnProgress(StarBurnClientFolders folders, QWidget* parent = nullptr);
    ~CDlgBurnProgress() override;

    // The main window's tray icon, lent for the burn; may stay null.
    void SetTray(CSystemTray* tray) { m_tray = tray; }
    // Checks the disc, starts the burn and runs the window modally.
    int Run(const std::vector<BurnTrackRow>& tracks, int drive);

    void OnCancelBurn();  // asks first
    const BurnProgressRun& BurnRun() const { return m_run; }
    CTextProgressCtrl* Bar() const { return m_bar; }
    QString StatusText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnTimer();
    void Show(const BurnProgressRun::View& view);

    PlenkDriveMessages m_messages{*this};
    BurnProgressRun m_run;
    CSystemTray* m_tray = nullptr;
    CTextProgressCtrl* m_bar;
    QLabel* m_estimate;
    QLabel* m_speed;
    QLabel* m_status;
    CPlenkCBitmapButton* m_cancel;
    CPlenkCBitmapButton* m_close;
    QTimer m_timer;
    bool m_trayAnimating = false;
};

}  // namespace plenk
