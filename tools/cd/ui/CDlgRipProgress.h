#pragma once
// The rip window: a thin view over CdRipRun, ticked once a second. Ends with
// 1 after the last selected track, 0 after a confirmed cancel, and 0 through
// its Close button when no rip could start.
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "tools/cd/CdRipRun.h"
#include "tools/cd/ui/CdWindowParts.h"

#include <QTimer>

class QLabel;

namespace plenk {

class CPlenkCBitmapButton;
class CSystemTray;
class CTextProgressCtrl;

class CDlgRipProgress final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 172;
    enum {
        kTrackBar = 1022,
        kOverallBar = 1023,
        kLabel = 1024,
        kEstimate = 1025,
        kSpeed = 1026,
        kCancel = 1046,
        kPicture = 1087,
        kOverallStatic = 1088,
        kClose = 2,  // shown instead of Cancel when no rip could start
    };

    CDlgRipProgress(StarBurnClientFolders folders, CdTrackSelection& selection, QWidget* parent = nullptr);
    ~CDlgRipProgress() override;

    // The main window's tray icon, lent for the rip; may stay null.
    void SetTray(CSystemTray* tray) { m_tray = tray; }
    // Starts the rip; when it cannot start, the Cancel button becomes Close.
    bool StartRip();
    // StartRip, then the modal window.
    int Run();

    // After the user confirmed (or without asking, for callers that already did).
    void OnCancelRip();
    const CdRipRun& RipRun() const { return m_run; }
    CTextProgressCtrl* OverallBar() const { return m_overall; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AskCancel();
    void OnTimer();
    void Show(const CdRipRun::View& view);

    PlenkDriveMessages m_messages{*this};
    CdRipRun m_run;
    CSystemTray* m_tray = nullptr;
    CTextProgressCtrl* m_track;
    CTextProgressCtrl* m_overall;
    QLabel* m_label;
    QLabel* m_estimate;
    QLabel* m_speed;
    CPlenkCBitmapButton* m_cancel;
    CPlenkCBitmapButton* m_close;
    QTimer m_timer;
    bool m_trayAnimating = false;
};

}  // namespace plenk
