/*
 * Shows a transcode run in a modal window and lets the user cancel it. The constructor builds the
 * controls and the run, OnInitDialog starts the timer and the first job, and each tick lets the
 * run call back into the Show methods and finally EndRun. Cancelling only sets a flag in the run;
 * the window closes later, when the run reports its end. The ending flag marks that point and
 * stops further cancel requests. Encoder text takes a separate way, from the worker through a
 * queued call to the output pane.
 */
#include "tools/transcoder/ui/CDlgTranscodeProgress.h"

#include "platform/process/ProgramFolder.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/PostQueued.h"
#include "shell/widgets/SkinImages.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>

namespace plenk {
namespace {

// Sizes are in dialog units. With the pane shown the window is 191 + 96 = 287 high; the pane
// starts at 191, is 89 high and ends at 280, which leaves a margin of 7.
constexpr int kWidthUnits = 280;
constexpr int kHeightUnits = 191;
constexpr int kOutputHeightUnits = 96;  // the encoder's output pane, when shown
// The pane drops its oldest lines beyond this, so a long run does not grow it without end.
constexpr int kMaxOutputBlocks = 2000;

}  // namespace

CDlgTranscodeProgress::CDlgTranscodeProgress(std::vector<TranscodeJob> jobs, const AgentSettings& settings,
                                             CSystemTray* tray, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_tray(tray),
      m_picture(PlaceControl(new QLabel(this), kPicture, 7, 7, 20, 20)),
      m_currentFile(PlaceControl(new QLabel(this), kCurrentFile, 62, 41, 211, 8)),
      m_processingBar(PlaceControl(new CTextProgressCtrl(this), kProcessingBar, 7, 50, 266, 14)),
      m_overallBar(PlaceControl(new CTextProgressCtrl(this), kOverallBar, 7, 74, 266, 14)),
      m_jobList(PlaceControl(new CProgressListCtrl(this), kJobList, 7, 91, 266, 70)),
      m_cancelPlaceholder(PlaceControl(new QWidget(this), kCancelPlaceholder, 216, 165, 57, 19)),
      m_cancel(new CPlenkCBitmapButton(this))
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    UseDialogFont();
    PlaceControl(new QLabel(QStringLiteral("Processing:"), this), 0, 7, 41, 55, 8);
    PlaceControl(new QLabel(QStringLiteral("Overall Progress:"), this), 0, 7, 65, 55, 8);
    int height = kHeightUnits;
    if (settings.transcode_show_cmd) {
        // The encoder's own output, as it comes.
        m_encoderOutput = PlaceControl(new QPlainTextEdit(this), 0, 7, kHeightUnits, 266, kOutputHeightUnits - 7);
        m_encoderOutput->setReadOnly(true);
        m_encoderOutput->setMaximumBlockCount(kMaxOutputBlocks);
        m_encoderOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
        height += kOutputHeightUnits;
    }
    setFixedSize(DialogUnits::ToPixels(kWidthUnits, height));
    // The placeholder only holds the button's position; OnInitDialog gives its geometry to the
    // real button.
    m_cancelPlaceholder->hide();
    SetControlId(m_cancel, kCancel);
    connect(m_cancel, &QAbstractButton::clicked, this, &CDlgTranscodeProgress::OnCancelJobs);

    // Stays empty when the pane is not shown, so nothing is queued for a pane that does not exist.
    EncoderOutputSink sink;
    if (m_encoderOutput)
        sink = [this](const std::string& text) {
            // From the job's worker; the window's thread appends it.
            PostQueued(this, [this, text = QString::fromStdString(text)] { AppendEncoderOutput(text); });
        };
    // Must come before the next statement, which moves the jobs away.
    InsertJobRows(jobs);
    m_run = std::make_unique<TranscodeRun>(*this, std::move(jobs), FindEncoderProgram(platform::ProgramFolder()),
                                           std::move(sink));
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, [this] { m_run->Tick(); });
}

// The order matters: no tick may reach a run that is gone, and resetting the run cancels and joins
// the worker while the window its sink points to still exists.
CDlgTranscodeProgress::~CDlgTranscodeProgress()
{
    m_tick.stop();
    m_run.reset();
}

void CDlgTranscodeProgress::InsertJobRows(const std::vector<TranscodeJob>& jobs)
{
    m_jobList->InitQueueColumnsHidden();
    m_jobList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The same limit as in the run, so row i of the list is job i of the run and no row is left
    // without a job.
    const int count = std::min<int>(static_cast<int>(jobs.size()), TranscodeRun::kMaxJobs);
    for (int i = 0; i < count; ++i) {
        m_jobList->InsertRow(i, QString::fromStdString(jobs[i].name));
        m_jobList->InsertProgress(i);
        ShowJobState(i, TranscodeJobState::Queued);
    }
}

void CDlgTranscodeProgress::OnInitDialog()
{
    m_cancel->LoadBitmaps(192, 194, 0, 193);
    m_cancel->setGeometry(m_cancelPlaceholder->geometry());
    m_cancel->show();
    ApplySkin(true);
    OnCtlColor(this);
    m_processingBar->setRange(0, 100);
    m_processingBar->SetPos(0);
    m_processingBar->SetText(QStringLiteral("Converting..."));
    m_overallBar->setRange(0, 100);
    m_overallBar->SetPos(0);
    m_overallBar->SetText(QStringLiteral("0% Complete"));
    m_currentFile->clear();
    const int side = DialogUnits::ToPixelsX(20);
    m_picture->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(side, side));
    // The run starts once the window is up: tray animation, first job, poll timer.
    if (m_tray && m_tray->SetIconList()) m_tray->Animate();
    // Started before the run, because a run without jobs calls EndRun at once and that stops the
    // timer. The other way round the timer would go on after the end.
    m_tick.start();
    m_run->Start();
}

// Only a complete job fills its bar; the other states, Transcoding included, show 0 and are told
// apart by the text. The moving bar of the current job is the separate one above.
void CDlgTranscodeProgress::ShowJobState(int job, TranscodeJobState state)
{
    const bool complete = state == TranscodeJobState::Complete;
    m_jobList->SetProgressPos(job, complete ? 100 : 0);
    m_jobList->SetProgressText(job, TranscodeJobStateText(state));
}

void CDlgTranscodeProgress::ShowJobStart(int job, int jobCount, const std::string& name)
{
    m_processingBar->SetPos(0);
    m_processingBar->SetText(QStringLiteral("Converting..."));
    // Jobs count from 0 in the run and from 1 on the screen: job 0 of 3 reads "1 of 3".
    setWindowTitle(QStringLiteral("Transcoding  %1 of %2").arg(job + 1).arg(jobCount));
    if (m_tray) m_tray->SetTooltipText("Transcoding " + std::to_string(job + 1) + " of " + std::to_string(jobCount));
    m_currentFile->setText(QString::fromStdString(name));
}

void CDlgTranscodeProgress::ShowJobBar(int position) { m_processingBar->SetPos(position); }

void CDlgTranscodeProgress::ShowOverall(int percent)
{
    m_overallBar->SetPos(percent);
    m_overallBar->SetText(QStringLiteral("%1% Complete").arg(percent));
}

// Called by the run from Start or Tick. A cancelled run closes the window at once, while a
// finished one shows 100% for a short pause first.
void CDlgTranscodeProgress::EndRun(bool cancelled)
{
    // Set first, so that Escape, the close box and the cancel button do nothing during the closing
    // pause.
    m_ending = true;
    m_tick.stop();
    RestoreTrayIcon();
    if (cancelled) {
        done(0);
        return;
    }
    ShowOverall(100);
    // With this window as its context, the call is dropped if the window is destroyed before the
    // pause is over.
    QTimer::singleShot(kClosingPauseMs, this, [this] { done(0); });
}

// Undoes the animation and tooltip set for the run. Without a tray there is nothing to restore.
void CDlgTranscodeProgress::RestoreTrayIcon()
{
    if (!m_tray) return;
    m_tray->StopAnimation();
    m_tray->SetIconResource(skin::kTrayLoggedIn);
    m_tray->SetTooltipText("PLENK Manager - Logged In");
}

void CDlgTranscodeProgress::AppendEncoderOutput(const QString& text)
{
    // The encoder rewrites its status line with a carriage return.
    QString lines = text;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The text goes in at the cursor, which the user may have moved by clicking in the pane.
    // Inserting is used instead of appending because a piece of output can end in mid-line, and
    // appendPlainText would start a new paragraph for each piece.
    m_encoderOutput->moveCursor(QTextCursor::End);
    m_encoderOutput->insertPlainText(lines);
    // Keeps the newest output in view, even if the user has scrolled up.
    m_encoderOutput->verticalScrollBar()->setValue(m_encoderOutput->verticalScrollBar()->maximum());
}

// The common way for the cancel button, Escape and the close box. After a yes the window stays
// open until the encoder has gone and the next tick ends the run.
void CDlgTranscodeProgress::OnCancelJobs()
{
    // A second request while the first is being carried out does not ask again.
    if (m_ending || m_run->CancelRequested()) return;
    // The ending flag is tested once more after the answer, because the run may have ended while
    // the question was open.
    if (ShowPlenkMessageBox("Are you sure you want to cancel all transcode jobs?", kButtonsYesNo, kIconQuestion,
                            this) &&
        !m_ending)
        m_run->Cancel();
}

// The window ends only by its own end sequences: Escape and the close box ask
// the cancel question, Enter does nothing.
void CDlgTranscodeProgress::reject()
{
    if (!m_ending) OnCancelJobs();
}

void CDlgTranscodeProgress::keyPressEvent(QKeyEvent* event)
{
    // Swallowed here, since QDialog would otherwise click the default button on Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    CDialogSK::keyPressEvent(event);
}

void CDlgTranscodeProgress::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; whether it ends is left to the cancel question and
    // the run.
    event->ignore();
    reject();
}

}  // namespace plenk
