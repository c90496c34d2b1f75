/*
 * Presents a download cycle in widgets and keeps that cycle moving. Two sources call its Tick on
 * the window's thread: the repeating timer, and WakeUp, which queues a tick from whichever thread
 * calls it. The cycle answers through the view overrides, which set the caption, bars, rows, tray
 * icon, balloons and message boxes. Hiding or closing the window leaves the timer running, so the
 * cycle goes on unseen until the destructor stops the ticks and waits for processing.
 */
#include "download/ui/CDlgDownloadProgress.h"

#include "download/ui/CDlgDownloadErrorReport.h"
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/SysCommandWithParent.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <algorithm>

namespace plenk {
namespace {

constexpr int kWidthUnits = 280;
constexpr int kHeightUnits = 190;
// The warning carries a reason and paths: wider than the completion notice,
// and as high as its text needs, within bounds.
constexpr int kWarningWidth = 360;
constexpr int kWarningMinHeight = 90;
constexpr int kWarningMaxHeight = 400;
constexpr int kNoticeMargin = 8;

}  // namespace

// The cycle takes this window as its view while the window is still being built, and processing
// takes the cycle. Each needs the other, so SetProcessor closes the loop in the body, once both
// exist.
CDlgDownloadProgress::CDlgDownloadProgress(const AgentSettings& settings, WatermarkEmbedder& engine,
                                           CopyMoveRules& rules, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_list(PlaceControl(new CProgressListCtrl(this), kList, 7, 62, 266, 96)),
      m_bar(PlaceControl(new CTextProgressCtrl(this), kMainBar, 7, 20, 266, 12)),
      m_caption(PlaceControl(new QLabel(this), kCaption, 7, 7, 266, 10)),
      m_estimate(PlaceControl(new QLabel(this), kEstimate, 7, 37, 180, 9)),
      m_rate(PlaceControl(new QLabel(this), kRate, 7, 48, 180, 9)),
      m_picture(PlaceControl(new QLabel(this), kPicture, 7, 164, 120, 20)),
      m_cancelPlaceholder(PlaceControl(new QWidget(this), kCancelPlaceholder, 216, 164, 57, 19)),
      m_cancel(new CPlenkCBitmapButton(this)),
      m_notifier(new CTaskbarNotifier(this)),
      m_warning(new CTaskbarNotifier(this)),
      m_settings(settings),
      m_cycle(*this, settings, MakeDeliveryRouteFactory(DefaultAcceleratedOptions(settings.home_folder))),
      m_processing(m_cycle, engine, rules)
{
    setWindowTitle(QStringLiteral("PLENK Download"));
    setFixedSize(DialogUnits::ToPixels(kWidthUnits, kHeightUnits));
    m_caption->setTextFormat(Qt::PlainText);  // delivery titles, never markup
    m_cancelPlaceholder->hide();
    SetControlId(m_cancel, kCancel);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancelDownloads(); });
    m_cycle.SetProcessor(&m_processing);
    m_tick.setInterval(static_cast<int>(DownloadCycle::kTickPeriod.count()));
    connect(&m_tick, &QTimer::timeout, this, [this] { m_cycle.Tick(); });
    // Runs before the timer starts, so that the first tick finds the widgets, their ranges and the
    // wait popup ready.
    Initialise();
    m_tick.start();
}

CDlgDownloadProgress::~CDlgDownloadProgress()
{
    // Ticks stop first so that the timer moves the cycle no further. Wait then holds the
    // destructor while the cycle and the widgets it writes to still exist, because processing
    // reports to them until it ends.
    m_tick.stop();
    m_processing.Wait();
}

// Everything is set up when the window is made: a silent cycle may run while it was never shown.
void CDlgDownloadProgress::Initialise()
{
    m_cancel->LoadBitmaps(192, 194, 0, 193);
    m_cancel->setGeometry(m_cancelPlaceholder->geometry());
    m_cancel->show();
    ApplySkin(true);
    OnCtlColor(this);
    // The range matches the percentages that SetBar passes on unscaled.
    m_bar->setRange(0, 100);
    SetBar(0);
    m_estimate->setText(QString::fromLatin1(kNoEstimateText));
    m_rate->setText(QString::fromLatin1(kNoRateText));
    m_picture->setPixmap(SkinBitmap(408));
    m_notifier->SetTextRect(10, 3, 10, 5);
    m_warning->setFixedSize(kWarningWidth, kWarningMinHeight);
    m_list->InitQueueColumns();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The popup is created without a parent and belongs to the unique_ptr; the test keeps a
    // repeated call from replacing it.
    if (!m_wait) {
        m_wait = std::make_unique<CDlgDownloadChild>();
        m_wait->Create();
        m_wait->hide();
    }
}

void CDlgDownloadProgress::closeEvent(QCloseEvent* event)
{
    // The close box hides the window; the cycle goes on.
    OnSysCommandWithParent(this, kScClose);
    // An accepted close event would let Qt close the window itself, on top of what the system
    // command has done.
    event->ignore();
}

void CDlgDownloadProgress::keyPressEvent(QKeyEvent* event)
{
    // Neither Escape nor Enter reaches the base class: in a Qt dialog Escape would reject the
    // dialog and Enter would click its default button.
    if (event->key() == Qt::Key_Escape) {
        OnCancelDownloads();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    CDialogSK::keyPressEvent(event);
}

void CDlgDownloadProgress::ShowDownloadErrorReport()
{
    const DownloadErrorList& errors = m_cycle.errorList();
    if (errors.count() <= 0) return;
    // The list keeps its entries: a later report repeats them.
    CDlgDownloadErrorReport report(errors.ReportQuery(m_settings.agent_token), this);
    ExecDialog(report);
}

// From any thread: the tick runs on the window's thread, after what is queued there.
void CDlgDownloadProgress::WakeUp()
{
    // Queued even when called on the window's own thread: WakeUp returns before Tick runs, so a
    // caller inside the cycle is not re-entered by this call.
    QMetaObject::invokeMethod(this, [this] { m_cycle.Tick(); }, Qt::QueuedConnection);
}

void CDlgDownloadProgress::ShowWindow()
{
    showNormal();
    raise();
    activateWindow();
}

void CDlgDownloadProgress::HideWindow() { hide(); }

void CDlgDownloadProgress::SetCaption(const std::string& text) { m_caption->setText(QString::fromStdString(text)); }

void CDlgDownloadProgress::SetBar(int percent)
{
    m_bar->SetPos(percent);
    // Only %1 is a place marker and the second percent sign is plain text, so 42 reads "42%
    // Complete".
    m_bar->SetText(QStringLiteral("%1% Complete").arg(percent));
}

void CDlgDownloadProgress::SetEstimate(const std::string& timeText, const std::string& rateText)
{
    m_estimate->setText(QString::fromStdString(timeText));
    m_rate->setText(QString::fromStdString(rateText));
}

void CDlgDownloadProgress::EnableCancel(bool enabled) { m_cancel->setEnabled(enabled); }

int CDlgDownloadProgress::InsertRow(int row, const std::string& text)
{
    // The bar goes in only after its row exists. The result is the index that was asked for, or -1
    // when the list took no row.
    if (!m_list->InsertRow(row, QString::fromStdString(text))) return -1;
    m_list->InsertProgress(row);
    m_list->SetProgressPos(row, 0);
    return row;
}

void CDlgDownloadProgress::SetRowText(int row, const std::string& text)
{
    m_list->SetProgressText(row, text);
    // A cause longer than the column reads whole under the pointer.
    if (CTextProgressCtrl* bar = m_list->ProgressBar(row)) bar->setToolTip(QString::fromStdString(text));
}

void CDlgDownloadProgress::SetRowBar(int row, int value) { m_list->SetProgressPos(row, value); }

void CDlgDownloadProgress::DeleteAllRows() { m_list->RemoveAllRows(); }

void CDlgDownloadProgress::ShowWaitPopup(const std::string& text)
{
    if (!m_wait) return;
    m_wait->show();
    m_wait->SetMessageText(text);
}

void CDlgDownloadProgress::HideWaitPopup()
{
    if (m_wait) m_wait->hide();
}

void CDlgDownloadProgress::StartTrayAnimation()
{
    // The tray is null until SetTray lends one, and until then the tray calls do nothing.
    // Animation also needs SetIconList to return true.
    if (m_tray && m_tray->SetIconList()) m_tray->Animate();
}

void CDlgDownloadProgress::SetTrayTooltip(const std::string& text)
{
    if (m_tray) m_tray->SetTooltipText(text);
}

void CDlgDownloadProgress::ResetTrayIcon()
{
    if (m_tray) m_tray->RestoreLoggedIn();
}

void CDlgDownloadProgress::ShowBalloon(const std::string& text) { m_notifier->Show(text); }

// Shown as long as the tray's balloons, and stacked above the completion
// notice so that neither hides the other; the window may hide meanwhile.
void CDlgDownloadProgress::ShowWarningBalloon(const std::string& text)
{
    m_warning->Show(text, CSystemTray::kBalloonTimeoutMs);
    // Measured after Show has received the new text. A wanted height of 60 becomes 90, 250 stays
    // and 700 becomes 400; the -1 Qt gives for a widget without a height for its width also
    // becomes 90.
    const int height = std::clamp(m_warning->heightForWidth(kWarningWidth), kWarningMinHeight, kWarningMaxHeight);
    m_warning->setFixedSize(kWarningWidth, height);
    // Qt returns null when there is no screen; the warning then keeps the position it has.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For an area of 1920 by 1040 at the origin, right is 1919 and bottom 1039. A notice 100
        // high and a warning 120 high give x = 1919 - 360 - 8 = 1551 and y = 1039 - 100 - 120 - 16
        // = 803.
        m_warning->move(area.right() - kWarningWidth - kNoticeMargin,
                        area.bottom() - m_notifier->height() - height - 2 * kNoticeMargin);
    }
    // Text cut off by the maximum height can still be read in full here.
    m_warning->setToolTip(QString::fromStdString(text));
}

void CDlgDownloadProgress::ShowMessage(const std::string& text)
{
    CPlenkMessageBoxDlg box(this);
    box.SetMessageText(text);
    box.SetButtons(kButtonsOk);
    box.SetIcon(kIconInformation);
    ExecDialog(box);
}

bool CDlgDownloadProgress::AskYesNo(const std::string& text)
{
    // The answer is this call's return value, so the cycle's step waits here until the user has
    // chosen.
    return ShowPlenkMessageBox(text, kButtonsYesNo, kIconQuestion, this);
}

}  // namespace plenk
