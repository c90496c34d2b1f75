#include "upload/transfer/CDlgUploadProgress.h"

#include "core/settings/ConnectionSettings.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/SysCommandWithParent.h"
#include "upload/transfer/AwardFolder.h"
#include "upload/transfer/AwardUploadThread.h"
#include "upload/transfer/ChunkedUploadThread.h"
#include "upload/transfer/SocketUploadThread.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidgetItem>

namespace plenk {
namespace {

constexpr int kWidthUnits = 280;
constexpr int kHeightUnits = 191;
constexpr int kPictureBitmap = 407;
const QColor kBarColour(254, 190, 16);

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
    bar->setRange(0, 100);
    bar->SetPos(0);
    bar->SetText(QStringLiteral("0% Complete"));
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, kBarColour);
    bar->setPalette(palette);
}

}  // namespace

UploadWorkers DefaultUploadWorkers()
{
    UploadWorkers workers;
    workers.chunked = ChunkedUploadThread;
    workers.socket = [](UploadProgress& progress) { SocketUploadThread(progress); };
    workers.zeph = [](UploadProgress& progress) { ZephUploadThread(progress); };
    workers.holven = [](UploadProgress& progress) { HolvenUploadThread(progress); };
    workers.holvenStart = HolvenStartRefusal;
    return workers;
}

CDlgUploadProgress::CDlgUploadProgress(const AgentSettings& settings, UploadJob job, QWidget* parent,
                                       UploadWorkers workers)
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
      m_notifier(new CTaskbarNotifier(this)),
      m_progress(std::make_unique<UploadProgress>(*this, settings, std::move(job), std::move(workers),
                                                  ChooseUploadPath(settings, GetConnectionSettings())))
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(DialogUnits::ToPixels(kWidthUnits, kHeightUnits));
    StaticText(this, "Overall Progress:", 7, 67, 90, 8);  // wide enough for the text in any font
    m_cancelPlaceholder->hide();
    SetControlId(m_cancel, kCancel);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancelUploads(); });
}

CDlgUploadProgress::~CDlgUploadProgress()
{
    // The worker ends (cancelled) before any control goes.
    m_progress.reset();
}

void CDlgUploadProgress::OnInitDialog()
{
    m_cancel->LoadBitmaps(192, 194, 0, 193);
    m_cancel->setGeometry(m_cancelPlaceholder->geometry());
    m_cancel->show();
    ApplySkin(true);
    OnCtlColor(this);
    PrepareBar(m_fileBar);
    PrepareBar(m_overallBar);
    m_fileLabel->clear();
    m_timeLabel->setText(QStringLiteral("Estimated Time Remaining: 00:00:00"));
    m_rateLabel->setText(QStringLiteral("Transfer Rate:"));
    m_picture->setPixmap(SkinBitmap(kPictureBitmap));
    m_notifier->SetTextRect(10, 3, 10, 5);
    m_list->InitQueueColumnsHidden();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_progress->Start();
}

void CDlgUploadProgress::OnCancelUploads()
{
    if (m_closeOffered) return done(kUploadCancelled);
    m_progress->OnCancelUploads();
}

void CDlgUploadProgress::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // Nothing runs after a refused start: the close box ends the window as Close does.
    if (m_closeOffered) return done(kUploadCancelled);
    // The close box hides the window and its parent; the upload goes on.
    OnSysCommandWithParent(this, kScClose);
}

void CDlgUploadProgress::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_progress->WorkerRunning()) m_progress->OnCancelUploads();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    CDialogSK::keyPressEvent(event);
}

void CDlgUploadProgress::SetCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void CDlgUploadProgress::SetCurrentFileLabel(const std::string& text)
{
    m_fileLabel->setText(QString::fromStdString(text));
}

void CDlgUploadProgress::SetFileBar(int position, const std::string& text)
{
    m_fileBar->SetPos(position);
    m_fileBar->SetText(QString::fromStdString(text));
}

void CDlgUploadProgress::SetOverallBar(int position, const std::string& text)
{
    m_overallBar->SetPos(position);
    m_overallBar->SetText(QString::fromStdString(text));
}

void CDlgUploadProgress::SetTimeText(const std::string& text) { m_timeLabel->setText(QString::fromStdString(text)); }

void CDlgUploadProgress::SetRateText(const std::string& text) { m_rateLabel->setText(QString::fromStdString(text)); }

void CDlgUploadProgress::InsertRow(int row, const std::string& text)
{
    m_list->insertTopLevelItem(row, new QTreeWidgetItem(QStringList{QString::fromStdString(text)}));
    m_list->InsertProgress(row);
    m_list->SetProgressPos(row, 0);
}

void CDlgUploadProgress::SetRowText(int row, const std::string& text) { m_list->SetProgressText(row, text); }

void CDlgUploadProgress::SetRowBar(int row, int position) { m_list->SetProgressPos(row, position); }

void CDlgUploadProgress::DeleteAllRows()
{
    m_list->DeleteAllProgress();
    m_list->clear();
}

void CDlgUploadProgress::EnableCancel(bool enabled) { m_cancel->setEnabled(enabled || m_closeOffered); }

void CDlgUploadProgress::StartTimer(int id, int periodMs)
{
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [this, id] { m_progress->OnTimer(id); });
    }
    timer->start(periodMs);
}

void CDlgUploadProgress::StopTimer(int id)
{
    if (auto found = m_timers.find(id); found != m_timers.end()) found->second->stop();
}

void CDlgUploadProgress::StartTrayAnimation()
{
    if (m_tray && m_tray->SetIconList()) m_tray->Animate();
}

void CDlgUploadProgress::SetTrayTooltip(const std::string& text)
{
    if (m_tray) m_tray->SetTooltipText(text);
}

void CDlgUploadProgress::RestoreTrayIcon()
{
    if (m_tray) m_tray->RestoreLoggedIn();
}

void CDlgUploadProgress::ShowBalloon(const std::string& text) { m_notifier->Show(text); }

bool CDlgUploadProgress::AskCancel(const std::string& question)
{
    return ShowPlenkMessageBox(question, kButtonsYesNo, kIconQuestion, this);
}

void CDlgUploadProgress::ShowMessage(const std::string& text)
{
    ShowPlenkMessageBox(text, kButtonsOk, kIconError, this);
}

void CDlgUploadProgress::OfferClose()
{
    // The Cancel button becomes Close: nothing runs, so it ends the window as cancelled.
    m_closeOffered = true;
    const int width = m_cancel->width();
    m_cancel->SetBitmaps(LabelledButtonBitmap("CLOSE", 0, width), LabelledButtonBitmap("CLOSE", 1, width), QPixmap(),
                         LabelledButtonBitmap("CLOSE", 2, width));
    m_cancel->setEnabled(true);
}

void CDlgUploadProgress::HideWindow() { hide(); }

void CDlgUploadProgress::EndWindow(int result, int delayMs)
{
    for (auto& [id, timer] : m_timers) timer->stop();
    QTimer::singleShot(delayMs, this, [this, result] { done(result); });
}

void CDlgUploadProgress::WakeWindow()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_progress) m_progress->RunPosted();
        },
        Qt::QueuedConnection);
}

}  // namespace plenk
