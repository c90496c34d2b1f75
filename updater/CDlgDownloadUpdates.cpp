/*
 * Drives a transfer of the listed files behind a small progress window that closes itself. The
 * dictionary and the connection have to be set before the dialog initialises, because OnInitDialog
 * builds the UpdateDownload from them and starts it. From then on a timer polls the transfer,
 * while its progress comes back through the view methods, which queue their changes to the bars
 * and the status line. When a poll reports the end, the failure cause is stored and, after a short
 * pause, done() passes on the transfer's result. The installer fetch is a separate path that uses
 * the connection but neither timer nor bars.
 */
#include "updater/CDlgDownloadUpdates.h"

#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/PostQueued.h"
#include "shell/widgets/RunOnWorker.h"
#include "shell/widgets/SkinImages.h"
#include "updater/logic/InstallerDownload.h"
#include "updater/logic/UpdateLocations.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>

namespace plenk {
namespace {

// The public key the build pins for the installer's signature (empty: none).
constexpr const char* kInstallerSigningKey = PLENK_INSTALLER_SIGNING_KEY;

QLabel* NewLabel(QWidget* parent, int id, const char* text, const QRect& units)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    SetControlId(label, id);
    label->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

CTextProgressCtrl* NewBar(QWidget* parent, int id, const QRect& units)
{
    auto* bar = new CTextProgressCtrl(parent);
    SetControlId(bar, id);
    bar->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    return bar;
}

void SetBar(CTextProgressCtrl* bar, int percent)
{
    // At 130 percent the bar stands at 100 while the text reads "130% Complete".
    bar->SetPos(std::min(percent, 100));  // the text may say more than the bar can show
    bar->SetText(QString::asprintf("%d%% Complete", percent));
}

}  // namespace

CDlgDownloadUpdates::CDlgDownloadUpdates(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_stcUpdatePicture(NewLabel(this, kPicture, "", QRect(7, 7, 20, 20))),
      m_ctlFileProgress(NewBar(this, kFileProgress, QRect(7, 52, 266, 14))),
      m_ctlOverallProgress(NewBar(this, kOverallProgress, QRect(7, 80, 266, 14))),
      m_stcUpdateStatus(NewLabel(this, kStatus, "Status:", QRect(104, 14, 168, 23)))
{
    NewLabel(this, kDownloadingLabel, "Downloading Update:", QRect(7, 43, 266, 8));
    // Unlike the other labels this one turns word wrap off, since adjustSize would otherwise be
    // free to break the text over several lines.
    QLabel* overall = NewLabel(this, 0, "Overall Progress", QRect(7, 70, 54, 8));
    overall->setWordWrap(false);
    overall->adjustSize();  // one line, as wide as the text needs
    setWindowTitle(QStringLiteral("AutoUpdate"));
    // A caption, but no system menu and so no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(DialogUnits::ToPixels(280, 123));
    SetUpdaterColors(true);
    m_timer.setInterval(kTimerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CDlgDownloadUpdates::~CDlgDownloadUpdates()
{
    m_download.reset();  // ends a running transfer before the bars go
}

bool CDlgDownloadUpdates::ParseUpdateDictionary(const std::string& reply)
{
    // The plenk:: prefix is needed: inside the class the member of the same name hides the free
    // function.
    return plenk::ParseUpdateDictionary(reply, m_dictionary);
}

void CDlgDownloadUpdates::SetServerSettings(const std::string& homeDir, const std::string& agentText,
                                            const std::string& proxyHost, const std::string& proxyPort,
                                            const std::string& proxyUser, const std::string& proxyPwd,
                                            const std::string& protocol, const std::string& host,
                                            const std::string& port)
{
    // The values follow the field order of the settings, where the protocol comes last, and not
    // the parameter order, where it precedes the host. All are strings, so a swapped pair would
    // still compile. The last braces leave the fourth member at its default.
    m_connection = {homeDir, agentText, {proxyHost, proxyPort, proxyUser, proxyPwd, host, port, protocol}, {}};
}

std::string CDlgDownloadUpdates::UpdateFolder() const
{
    return UpdateFolderPath(m_connection.homeDir, m_dictionary.UpdateDirectory);
}

bool CDlgDownloadUpdates::DownloadInstaller(const std::string& installerPath)
{
    bool arrived = false;
    // The result is written through a reference to a local and read on the next line, so this
    // relies on RunOnWorker returning after the work has ended.
    RunOnWorker([&] { arrived = plenk::DownloadInstaller(m_connection, installerPath, kInstallerSigningKey); });
    return arrived;
}

void CDlgDownloadUpdates::SetStatusText(const std::string& text)
{
    m_stcUpdateStatus->setText(QString::fromStdString(text));
    update(m_stcUpdateStatus->geometry());  // the skin is painted again under the transparent text
}

void CDlgDownloadUpdates::OnInitDialog()
{
    setWindowTitle(QStringLiteral("PLENKAutoUpdater - Update Progress"));
    const QPixmap picture = UpdaterSkinBitmap(updaterskin::kDownloadPicture);
    m_stcUpdatePicture->setPixmap(picture);
    m_stcUpdatePicture->resize(picture.size());
    ApplyUpdaterSkin(false, false);  // not layered
    OnCtlColor(this);

    // The view is a private base, so the conversion has to happen here inside the class;
    // make_unique could not do it.
    UpdateDownloadView& view = *this;
    m_download = std::make_unique<UpdateDownload>(m_dictionary, m_connection, view);
    m_download->Start();
    // The first poll comes after 500 ms and the end pause takes 2000 ms, so even an instant
    // download keeps the window up for about 2.5 seconds.
    m_timer.start();
}

void CDlgDownloadUpdates::OnTimer()
{
    if (!m_download || m_download->OnTimer() != UpdateDownload::Tick::Finished) return;
    m_timer.stop();
    repaint();
    // The pause before the end lets the full bars be seen; the window keeps painting.
    m_failure = m_download->FailureCause();
    // The timer is already stopped, so this is scheduled once. Passing this as context drops the
    // call if the dialog is destroyed during the pause.
    QTimer::singleShot(kFinishPauseMs, this, [this] { done(m_download->Result()); });
}

void CDlgDownloadUpdates::ShowFileProgress(int percent)
{
    // The percent is captured by value because the lambda runs after this method has returned.
    PostQueued(this, [this, percent] { SetBar(m_ctlFileProgress, percent); });
}

void CDlgDownloadUpdates::ShowOverallProgress(int percent)
{
    PostQueued(this, [this, percent] { SetBar(m_ctlOverallProgress, percent); });
}

void CDlgDownloadUpdates::ShowStatus(const std::string& text)
{
    PostQueued(this, [this, text] { SetStatusText(text); });
}

void CDlgDownloadUpdates::keyPressEvent(QKeyEvent* event)
{
    // QDialog would take Enter as a press of the default button and Escape as a reject, so these
    // keys are swallowed before the base class sees them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    CDialogSK::keyPressEvent(event);
}

void CDlgDownloadUpdates::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace plenk
