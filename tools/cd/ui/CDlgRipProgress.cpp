/*
 * Shows a running rip with two bars, texts and a tray icon, and ends with the run's result.
 * StartRip starts m_run and a one-second timer; each tick lets the run advance and then copies a
 * snapshot of its view into the controls, so the worker's texts reach the widgets on the window's
 * thread. Cancelling only passes the request on, and the window stays until a tick finds a result.
 * If the run can't start, the timer stays off.
 */
#include "tools/cd/ui/CDlgRipProgress.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>

namespace plenk {

CDlgRipProgress::CDlgRipProgress(StarBurnClientFolders folders, CdTrackSelection& selection, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_run(m_messages, std::move(folders), selection),
      m_track(PlaceControl(new CTextProgressCtrl(this), kTrackBar, 7, 22, 246, 12)),
      m_overall(PlaceControl(new CTextProgressCtrl(this), kOverallBar, 7, 72, 246, 12)),
      m_label(PlaceControl(new QLabel(this), kLabel, 7, 7, 246, 10)),
      m_estimate(PlaceControl(new QLabel(this), kEstimate, 7, 38, 180, 9)),
      m_speed(PlaceControl(new QLabel(this), kSpeed, 7, 49, 180, 9)),
      m_cancel(MakeCaptionButton(this, kCancel, "CANCEL", 198, 92, 55, 19)),
      m_close(MakeCaptionButton(this, kClose, "CLOSE", 198, 92, 55, 19))
{
    setWindowTitle(QStringLiteral("Ripping"));
    setFixedSize(DialogUnits::ToPixels(260, 118));
    PlaceControl(new QLabel(QStringLiteral("Overall Progress:"), this), kOverallStatic, 7, 61, 100, 9);
    PlaceControl(new QLabel(this), kPicture, 7, 92, 120, 20)->setPixmap(SkinBitmap(408));
    // CANCEL and CLOSE share one place; CLOSE appears only when the rip couldn't start.
    m_close->hide();
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { AskCancel(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { done(0); });
    for (CTextProgressCtrl* bar : {m_track, m_overall}) {
        bar->setRange(0, 100);
        bar->SetPos(0);
        bar->SetText(QStringLiteral("0% Complete"));
    }
    // These texts match the defaults of CdRipRun::View; they stay on show when the start fails, as
    // Show isn't called then.
    m_estimate->setText(QStringLiteral("Estimated Time Remaining 00:00"));
    m_speed->setText(QStringLiteral("Rip Speed Placeholder"));
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    ApplySkin(true);
    OnCtlColor(this);
}

CDlgRipProgress::~CDlgRipProgress()
{
    // The run joins its worker next: a question it is still asking gets "no" instead of a dead-lock.
    m_messages.Close();
    m_timer.stop();
    if (m_tray && m_trayAnimating) m_tray->StopAnimation();
}

bool CDlgRipProgress::StartRip()
{
    if (!m_run.Start()) {
        // Nothing runs: the one way out is Close, which ends as cancelled.
        m_cancel->hide();
        m_close->show();
        return false;
    }
    // Fills the label and title at once; the first timer tick is a second away.
    Show(m_run.Snapshot());
    m_timer.start();
    return true;
}

int CDlgRipProgress::Run()
{
    // The result isn't needed: after a failed start the dialog still opens, with CLOSE in place of
    // CANCEL.
    StartRip();
    return ExecDialog(*this);
}

void CDlgRipProgress::Show(const CdRipRun::View& view)
{
    m_track->SetPos(view.trackPercent);
    m_track->SetText(QString::fromStdString(view.trackText));
    m_overall->SetPos(view.overallPercent);
    m_overall->SetText(QString::fromStdString(view.overallText));
    m_label->setText(QString::fromStdString(view.label));
    m_estimate->setText(QString::fromStdString(view.estimate));
    m_speed->setText(QString::fromStdString(view.speed));
    if (!view.windowTitle.empty()) setWindowTitle(QString::fromStdString(view.windowTitle));
    FollowRunTray(m_tray, m_trayAnimating, view.trayAnimating, view.tooltip, [](CSystemTray& tray) {
        tray.StopAnimation();
        tray.SetIconResource(skin::kTrayLoggedIn);
    });
}

void CDlgRipProgress::OnTimer()
{
    m_run.Tick();
    // Shown before the result is looked at, so the run's last texts reach the window before it
    // ends.
    Show(m_run.Snapshot());
    if (const auto result = m_run.Result()) {
        m_timer.stop();
        done(*result);
    }
}

// The window stays open: OnTimer ends it with 0 once the worker has returned and Tick has joined
// it.
void CDlgRipProgress::OnCancelRip() { m_run.Cancel(); }

void CDlgRipProgress::AskCancel()
{
    if (AskMessageBox("Are you sure you want to cancel ripping track(s)?", kButtonsYesNo, kIconQuestion)) OnCancelRip();
}

void CDlgRipProgress::keyPressEvent(QKeyEvent* event)
{
    // The worker writes into the window: Enter does nothing, Escape asks.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    if (event->key() == Qt::Key_Escape) {
        // Escape goes no further even when nothing runs, which keeps the base class from handling
        // it.
        if (m_run.Running()) AskCancel();
        return;
    }
    CDialogSK::keyPressEvent(event);
}

void CDlgRipProgress::closeEvent(QCloseEvent* event)
{
    // The close request is always refused, so the window ends through done alone: from the timer
    // during a rip, or here with 0 when CLOSE is showing.
    event->ignore();
    if (m_run.Running())
        AskCancel();
    else if (m_close->isVisible())
        done(0);
}

}  // namespace plenk
