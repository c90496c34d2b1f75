/*
 * Runs one burn in a modal window: Run starts it, a timer asks the run for its state and copies
 * that into the controls, and the first result found closes the window. Cancel, Escape and the
 * window's close button lead to the same question while the burn runs and do not end the window
 * themselves. If nothing could be started, Close takes the place of Cancel and the timer stays
 * off.
 */
#include "tools/burn/ui/CDlgBurnProgress.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

namespace plenk {

// m_run keeps using m_messages, which is declared before it and so outlives it. Cancel and Close
// share one rectangle, so just one of them may be visible at a time.
CDlgBurnProgress::CDlgBurnProgress(StarBurnClientFolders folders, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_run(m_messages, std::move(folders)),
      m_bar(PlaceControl(new CTextProgressCtrl(this), kBar, 7, 22, 246, 12)),
      m_estimate(PlaceControl(new QLabel(this), kEstimate, 7, 38, 180, 9)),
      m_speed(PlaceControl(new QLabel(this), kSpeed, 7, 49, 180, 9)),
      m_status(PlaceControl(new QLabel(this), kStatus, 7, 7, 246, 10)),
      m_cancel(MakeCaptionButton(this, kCancel, "CANCEL", 198, 68, 55, 19)),
      m_close(MakeCaptionButton(this, kClose, "CLOSE", 198, 68, 55, 19))
{
    setWindowTitle(QStringLiteral("Burn PLENK CD"));
    setFixedSize(DialogUnits::ToPixels(260, 94));
    PlaceControl(new QWidget(this), kCancelPlace, 198, 68, 55, 19)->hide();
    PlaceControl(new QLabel(this), kPicture, 7, 68, 120, 20)->setPixmap(SkinBitmap(408));
    m_close->hide();
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancelBurn(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { done(0); });
    m_bar->setRange(0, 100);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    Show(m_run.Snapshot());
    ApplySkin(true);
    OnCtlColor(this);
}

CDlgBurnProgress::~CDlgBurnProgress()
{
    // The run joins its worker next: a question it is still asking gets "no" instead of a dead-lock.
    m_messages.Close();
    m_timer.stop();
    // The tray icon belongs to the main window and outlives this one. If the window goes while the
    // icon is still animated, it has to be put back here.
    if (m_tray && m_trayAnimating) m_tray->RestoreLoggedIn();
}

QString CDlgBurnProgress::StatusText() const { return m_status->text(); }

// A refused disc returns 0 before the window is ever shown. In the other two cases the value comes
// from done(), called by the timer or by Close.
int CDlgBurnProgress::Run(const std::vector<BurnTrackRow>& tracks, int drive)
{
    switch (m_run.Begin(tracks, drive)) {
        case BurnProgressRun::Start::Refused:
            return 0;
        case BurnProgressRun::Start::NotStarted:
            // Nothing runs: the one way out is Close, which ends as cancelled.
            m_cancel->hide();
            m_close->show();
            break;
        case BurnProgressRun::Start::Burning:
            // Shows the texts the start has set; otherwise the old ones would stay until the first
            // tick, a second later. The ticks arrive once ExecDialog runs its event loop.
            Show(m_run.Snapshot());
            m_timer.start();
            break;
    }
    return ExecDialog(*this);
}

// Works on a copy of the view, so the run's lock is not held while the controls change.
void CDlgBurnProgress::Show(const BurnProgressRun::View& view)
{
    m_bar->SetPos(view.percent);
    m_bar->SetText(QString::fromStdString(view.barText));
    m_estimate->setText(QString::fromStdString(view.estimate));
    m_speed->setText(QString::fromStdString(view.speed));
    m_status->setText(QString::fromStdString(view.status));
    FollowRunTray(m_tray, m_trayAnimating, view.trayAnimating, view.tooltip,
                  [](CSystemTray& tray) { tray.RestoreLoggedIn(); });
}

void CDlgBurnProgress::OnTimer()
{
    // Tick comes first so that the snapshot is current, and the last texts are shown before a
    // result ends the window. The timer is stopped before done(), so no further tick follows.
    m_run.Tick();
    Show(m_run.Snapshot());
    if (const auto result = m_run.Result()) {
        m_timer.stop();
        done(*result);
    }
}

void CDlgBurnProgress::OnCancelBurn()
{
    // Without a running burn there is nothing to cancel, and no question is asked.
    if (!m_run.Running()) return;
    if (AskMessageBox("Are you sure you want to cancel burning track(s)?", kButtonsYesNo, kIconQuestion)) {
        // The window stays open after the cancel; the tick that finds a result closes it.
        m_run.Cancel();
        Show(m_run.Snapshot());
    }
}

void CDlgBurnProgress::keyPressEvent(QKeyEvent* event)
{
    // The page deletes the window once it ends: only the timer ends it while
    // the burn runs. Enter does nothing, Escape asks.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    // The dialog's own Escape handling would close the window at once, with the worker still
    // burning, so the key is not passed on.
    if (event->key() == Qt::Key_Escape) {
        OnCancelBurn();
        return;
    }
    CDialogSK::keyPressEvent(event);
}

void CDlgBurnProgress::closeEvent(QCloseEvent* event)
{
    // The close request itself is always turned down. During a burn it becomes the cancel
    // question, with Close visible it ends with 0, and otherwise nothing happens.
    event->ignore();
    if (m_run.Running())
        OnCancelBurn();
    else if (m_close->isVisible())
        done(0);
}

}  // namespace plenk
