/*
 * Builds the about box and sends today's log to the service on request. The opener fills the
 * public fields first; OnInitDialog then lays out labels, logo and buttons. A click on the upload
 * button runs OnUploadLog, which shows a waiting popup, runs UploadTodaysLog on a worker and
 * reports the result in a message box. The worker reads the same public fields, so they must stay
 * unchanged while it runs.
 */
#include "shell/app/CAboutDlg.h"

#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "core/util/AgentVersion.h"
#include "core/util/SupportContacts.h"
#include "core/webservices/WebServicesUpload.h"
#include "shell/app/AppArtwork.h"
#include "shell/app/logic/LogUpload.h"
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/RunOnWorker.h"

#include <QLabel>
#include <chrono>
#include <ctime>
#include <thread>

namespace plenk {

namespace {
// `units` is in dialog units and is converted to pixels here. The parent owns the label, so
// callers may ignore the returned pointer.
QLabel* AddLabel(QWidget* parent, int id, const QString& text, const QRect& units)
{
    auto* label = new QLabel(text, parent);
    SetControlId(label, id);
    label->setWordWrap(true);
    label->setGeometry(DialogUnits::ToPixels(units.x(), units.y(), units.width(), units.height()));
    label->show();  // made while the box is being shown
    return label;
}
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_uploadButton(new CPlenkCBitmapButton(this)),
      m_closeButton(new CPlenkCBitmapButton(this))
{
    setWindowTitle(QStringLiteral("About PLENK Manager"));
    setFixedSize(DialogUnits::ToPixels(258, 228));
    SetControlId(m_uploadButton, kUploadButton);
    SetControlId(m_closeButton, kIdCancel);
    connect(m_uploadButton, &QAbstractButton::clicked, this, &CAboutDlg::OnUploadLog);
    connect(m_closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
}

// Defined here, where CDlgDownloadChild is complete: the header only declares it, and the
// unique_ptr needs the full type to delete the popup.
CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::OnInitDialog()
{
    ApplySkin(true);
    AddLabel(this, 1004, QString::asprintf("PLENK Manager Version %s", kAgentVersion), QRect(90, 8, 160, 10));
    AddLabel(this, 0, QStringLiteral("Technical Support:"), QRect(90, 24, 160, 10));
    AddLabel(this, 1001, QString("North America: ") + kSupportNorthAmerica, QRect(90, 36, 160, 10));
    AddLabel(this, 1002, QString("Europe: ") + kSupportEurope, QRect(90, 46, 160, 10));
    AddLabel(this, 1003, QString(kSupportMail), QRect(90, 56, 160, 10));
    AddLabel(this, 1000, QStringLiteral("PLENK Manager is a product of the PLENK media-delivery service."),
             QRect(90, 70, 160, 20));
    AddLabel(this, 0, QStringLiteral("The PLENK Manager contains the following open source libraries:"),
             QRect(8, 96, 240, 16));
    // Both library addresses come from the settings file when the box is shown, so m_homeFolder
    // has to be set before that.
    const std::string mediaInfo = ReadSetting(m_homeFolder, SettingKeyOf(&AgentSettings::media_info_lgpl));
    const std::string ffmpeg = ReadSetting(m_homeFolder, SettingKeyOf(&AgentSettings::ffmpeg_lgpl));
    AddLabel(this, 1446,
             QString::fromStdString("MediaInfo.dll is utillized under LGLP conditions, see " + mediaInfo +
                                    " to download the source code."),
             QRect(8, 113, 240, 36));
    AddLabel(this, 1447,
             QString::fromStdString("FFMPEG.exe is utillized under LGLP conditions, see " + ffmpeg +
                                    " to download the source code."),
             QRect(8, 151, 240, 40));
    auto* logo = AddLabel(this, 1450, {}, QRect(8, 8, 76, 84));
    logo->setPixmap(AppBitmap(456).scaled(logo->size(), Qt::KeepAspectRatio));
    LoadAppBitmaps(m_uploadButton, 152, 154, 0, 153);
    LoadAppBitmaps(m_closeButton, 144, 146, 0, 145);
    // Only the position is converted from dialog units; the size comes from sizeHint, so the
    // pictures have to be loaded first.
    m_uploadButton->setGeometry(QRect(DialogUnits::ToPixels(40, 196, 0, 0).topLeft(), m_uploadButton->sizeHint()));
    m_closeButton->setGeometry(QRect(DialogUnits::ToPixels(150, 196, 0, 0).topLeft(), m_closeButton->sizeHint()));
    OnCtlColor(this);
}

int CAboutDlg::UploadTodaysLog()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form suits a call made on a worker; the local date decides which day counts as
    // today.
    localtime_r(&now, &local);
    // The plenk:: prefix is needed: inside the class the plain name finds this member, which hides
    // the free function. The lambda adds the token and contact data to whatever name and text it
    // is handed.
    return plenk::UploadTodaysLog(m_homeFolder, local, [this](const std::string& name, const std::string& text) {
        return UploadLogFile(m_agentToken, m_contactInfoXml, name, text);
    });
}

void CAboutDlg::OnUploadLog()
{
    if (!m_loggedIn) {
        ShowPlenkMessageBox("Please Login to upload the Log File.", kButtonsOk, kIconInformation, this);
        return;
    }
    if (!m_waitPopup) {
        m_waitPopup = std::make_unique<CDlgDownloadChild>();
        // A popup that cannot be created does not stop the upload, which then runs without a
        // notice.
        if (m_waitPopup->Create()) {
            m_waitPopup->SetMessageText("Please Wait, uploading your PLENK Manager Log File...");
            m_waitPopup->show();
        }
    }
    // The upload and the pause run on a worker: the windows keep painting.
    int result = 0;
    // `result` is captured by reference and read right after, so RunOnWorker must not return
    // before the work is done. The pause keeps the popup up for at least two seconds.
    RunOnWorker([&] {
        result = UploadTodaysLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    });
    m_waitPopup.reset();
    if (result == kLogUploaded)
        ShowPlenkMessageBox("Your log file has been uploaded successfully!", kButtonsOk, kIconInformation, this);
    else if (result == kLogPieceFailed)
        ShowPlenkMessageBox("Your log file could not be uploaded.", kButtonsOk, kIconInformation, this);
    else {
        // Any result other than the two named above is treated as no log file for today.
        WriteLogError("No Log File Exsists", PLENK_LOCATION("CAboutDlg"));
        ShowPlenkMessageBox("No log file for today has been generated.", kButtonsOk, kIconError, this);
    }
}

}  // namespace plenk
