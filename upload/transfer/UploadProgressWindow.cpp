/*
 * Puts the upload's progress on screen with Qt widgets and holds no upload logic. The constructor
 * creates and places the controls; InitControls then gives them their skin, start texts and empty
 * bars. After that the setters pass the controller's values on to the widgets. Control flows back
 * through the Cancel button, the timers and the queued wake-up, each of which ends in one handler
 * call. EndWindow stops the timers and closes the dialog with the result.
 */
#include "upload/transfer/UploadProgressWindow.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/PostQueued.h"
#include "shell/widgets/SkinImages.h"

#include <QLabel>

namespace plenk {
namespace {

constexpr int kWidthUnits = 280;
constexpr int kHeightUnits = 191;
constexpr int kPictureBitmap = 407;
const QColor kBarColour(254, 190, 16);

// Gives a control its ID and its place, converted from dialog units to pixels. It returns the
// pointer with its own type, so the constructor can create and place a control within one
// initializer.
template <typename T>
T* Place(T* control, int id, int x, int y, int width, int height)
{
    SetControlId(control, id);
    control->setGeometry(DialogUnits::ToPixels(x, y, width, height));
    return control;
}

QLabel* StaticText(QWidget* parent, const char* text, int x, int y, int width, int height)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(DialogUnits::ToPixels(x, y, width, height));
    return label;
}

void PrepareBar(CTextProgressCtrl* bar)
{
    // With this range the controller's percentages serve as bar positions without scaling.
    bar->setRange(0, 100);
    bar->SetPos(0);
    bar->SetText(QStringLiteral("0% Complete"));
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, kBarColour);
    bar->setPalette(palette);
}

}  // namespace

UploadProgressWindow::UploadProgressWindow(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_list(Place(new CProgressListCtrl(this), kList, 7, 93, 266, 70)),
      m_overallBar(Place(new CTextProgressCtrl(this), kOverallBar, 7, 76, 266, 14)),
      m_fileBar(Place(new CTextProgressCtrl(this), kFileBar, 7, 52, 266, 14)),
      m_fileLabel(Place(new QLabel(this), kFileLabel, 7, 43, 266, 8)),
      m_picture(Place(new QLabel(this), kPicture, 7, 7, 15, 13)),
      m_timeLabel(Place(new QLabel(this), kTimeLabel, 62, 13, 211, 8)),
      m_rateLabel(Place(new QLabel(this), kRateLabel, 62, 27, 211, 8)),
      m_cancelPlaceholder(Place(new QWidget(this), kCancelPlaceholder, 216, 165, 57, 19)),
      m_cancel(new CPlenkCBitmapButton(this)),
      m_notifier(new CTaskbarNotifier(this))
{
    // Setting the flags replaces the whole set, so the maximise button is left out by not being
    // named; the size is fixed below.
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(DialogUnits::ToPixels(kWidthUnits, kHeightUnits));
    StaticText(this, "Overall Progress:", 7, 67, 90, 8);  // wide enough for the text in any font
    m_cancelPlaceholder->hide();
    SetControlId(m_cancel, kCancel);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancelButton(); });
}

void UploadProgressWindow::InitControls(const char* timeText)
{
    m_cancel->LoadBitmaps(192, 194, 0, 193);
    // The button takes its place from the hidden placeholder, so moving the button means changing
    // the placeholder's rectangle in the constructor.
    m_cancel->setGeometry(m_cancelPlaceholder->geometry());
    m_cancel->show();
    ApplySkin(true);
    OnCtlColor(this);
    PrepareBar(m_fileBar);
    PrepareBar(m_overallBar);
    m_fileLabel->clear();
    m_timeLabel->setText(QString::fromLatin1(timeText));
    m_rateLabel->setText(QStringLiteral("Transfer Rate:"));
    m_picture->setPixmap(SkinBitmap(kPictureBitmap));
    m_notifier->SetTextRect(10, 3, 10, 5);
    m_list->InitQueueColumnsHidden();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void UploadProgressWindow::SetCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void UploadProgressWindow::SetCurrentFileLabel(const std::string& text)
{
    m_fileLabel->setText(QString::fromStdString(text));
}

void UploadProgressWindow::SetFileBar(int position, const std::string& text)
{
    m_fileBar->SetPos(position);
    m_fileBar->SetText(QString::fromStdString(text));
}

void UploadProgressWindow::SetOverallBar(int position, const std::string& text)
{
    m_overallBar->SetPos(position);
    m_overallBar->SetText(QString::fromStdString(text));
}

void UploadProgressWindow::SetTimeText(const std::string& text) { m_timeLabel->setText(QString::fromStdString(text)); }

void UploadProgressWindow::SetRateText(const std::string& text) { m_rateLabel->setText(QString::fromStdString(text)); }

void UploadProgressWindow::InsertRow(int row, const std::string& text)
{
    // When the list refuses the row, no bar is made for it either.
    if (!m_list->InsertRow(row, QString::fromStdString(text))) return;
    m_list->InsertProgress(row);
    m_list->SetProgressPos(row, 0);
}

void UploadProgressWindow::SetRowText(int row, const std::string& text) { m_list->SetProgressText(row, text); }

void UploadProgressWindow::SetRowBar(int row, int position) { m_list->SetProgressPos(row, position); }

void UploadProgressWindow::DeleteAllRows() { m_list->RemoveAllRows(); }

// Once OfferClose has run, a request to disable is ignored, so the user can still close the
// window.
void UploadProgressWindow::EnableCancel(bool enabled) { m_cancel->setEnabled(enabled || m_closeOffered); }

void UploadProgressWindow::StartTimer(int id, int periodMs)
{
    // Taken by reference, so a timer made below lands in the map, which owns it. The connection is
    // made only on the first start of an ID; connecting on each start would call the handler
    // several times per tick.
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [this, id] { OnControllerTimer(id); });
    }
    // Starting a timer that already runs restarts it with the new period.
    timer->start(periodMs);
}

void UploadProgressWindow::StopTimer(int id)
{
    // An ID that was never started is ignored.
    if (auto found = m_timers.find(id); found != m_timers.end()) found->second->stop();
}

void UploadProgressWindow::StartTrayAnimation()
{
    // The tray pointer may be null, and then the tray calls do nothing. The animation also needs
    // the icon list to have been set.
    if (m_tray && m_tray->SetIconList()) m_tray->Animate();
}

void UploadProgressWindow::SetTrayTooltip(const std::string& text)
{
    if (m_tray) m_tray->SetTooltipText(text);
}

void UploadProgressWindow::RestoreTrayIcon()
{
    if (m_tray) m_tray->RestoreLoggedIn();
}

void UploadProgressWindow::ShowBalloon(const std::string& text) { m_notifier->Show(text); }

bool UploadProgressWindow::AskCancel(const std::string& question)
{
    return ShowPlenkMessageBox(question, kButtonsYesNo, kIconQuestion, this);
}

void UploadProgressWindow::ShowMessage(const std::string& text)
{
    ShowPlenkMessageBox(text, kButtonsOk, kIconError, this);
}

void UploadProgressWindow::OfferClose()
{
    // The Cancel button becomes Close: nothing runs, so it ends the window as cancelled.
    m_closeOffered = true;
    // The new images are drawn at the button's present width, so the button keeps its size.
    const int width = m_cancel->width();
    m_cancel->SetBitmaps(LabelledButtonBitmap("CLOSE", 0, width), LabelledButtonBitmap("CLOSE", 1, width), QPixmap(),
                         LabelledButtonBitmap("CLOSE", 2, width));
    // The button may have been disabled earlier, so it is enabled here directly.
    m_cancel->setEnabled(true);
}

void UploadProgressWindow::HideWindow() { hide(); }

void UploadProgressWindow::EndWindow(int result, int delayMs)
{
    // The timers stop before the delay begins, so no tick reaches the controller while the last
    // state stays on view.
    for (auto& [id, timer] : m_timers) timer->stop();
    // The wait does not block: the event loop goes on, and done() ends the dialog when the delay
    // is over. With the window as context object, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(delayMs, this, [this, result] { done(result); });
}

void UploadProgressWindow::WakeWindow()
{
    // This may run on the worker's thread, so it touches no widget and only queues the call that
    // runs the controller's posted work.
    PostQueued(this, [this] { RunControllerPosted(); });
}

}  // namespace plenk
