/*
 * Builds the controls of the download settings and carries their values both ways between the
 * widgets and the settings. FillFromSettings shows the DownloadPageControls that FillDownloadPage
 * returns, and ReadControls gathers the widgets into the same struct for both validation and
 * storing. m_remembered is handed to the fill and again to the store, so the two calls share state
 * beyond the widgets. The click handlers only adjust other controls on the page; nothing they do
 * reaches the settings before StoreToSettings runs.
 */
#include "preferences/pages/CPrefDownloadPage.h"

#include "preferences/pages/PageControls.h"
#include "preferences/pages/PathChooser.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace plenk {

using namespace pagecontrols;

namespace {

// Parts out of range, such as hour 24, give an invalid QTime, which QTimeEdit::setTime ignores, so
// the picker would keep its earlier time.
QTime ToQTime(const TimeOfDay& time) { return QTime(time.hour, time.minute, time.second); }

TimeOfDay FromQTime(const QTime& time) { return {time.hour(), time.minute(), time.second()}; }

QTimeEdit* TimePicker(QWidget* page, int id, const QRect& units)
{
    auto* picker = Place(new QTimeEdit(page), id, units);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    picker->setAlignment(Qt::AlignRight);
    // The range binds setTime as well as typing: a time outside it is moved to the nearer bound,
    // so a filled value can differ from the one passed in.
    picker->setTimeRange(ToQTime(kEarliestDownloadTime), ToQTime(kLatestDownloadTime));
    return picker;
}

}  // namespace

CPrefDownloadPage::CPrefDownloadPage(QWidget* parent) : PreferencePage(kTemplateId, QStringLiteral("Download"), parent)
{
    Group(this, "Download Options", QRect(7, 0, 389, 54));
    m_showWebsite = Check(this, 1062, "Open PLENK WebSite at Login", QRect(19, 16, 134, 10));
    m_showAlerts = Check(this, 1063, "Show Alerts (Balloon Help)", QRect(19, 27, 130, 10));
    m_cartChunk = Check(this, 1064, "Add Cart Chunk Data", QRect(19, 39, 130, 10));
    Text(this, "Polling Frequency:", QRect(154, 9, 80, 8));
    m_polling = ListOf(this, 1061, QRect(236, 7, 100, 12), PollingFrequencyItems());
    m_requireQaPass = Check(this, 1473, "Auto Download - Require QA Pass (Video Only)", QRect(154, 21, 236, 10));
    m_requireHouseId = Check(this, 1560, "Auto Download - Require HouseID (Video Only)", QRect(154, 31, 236, 10));
    m_autoDownload = Check(this, 1400, "Auto Download", QRect(154, 41, 120, 10));

    Group(this, "Download Folders", QRect(7, 53, 389, 68));
    Text(this, "Audio Folder:", QRect(19, 69, 50, 8));
    m_audioFolder = Edit(this, 1060, QRect(78, 67, 244, 12));
    m_browseAudio = Place(new QPushButton(QStringLiteral("Browse"), this), 1078, QRect(330, 66, 50, 14));
    m_audioSubFolder = Check(this, 1312, "Create Sub Folder for Release/Order", QRect(78, 80, 200, 10));
    Text(this, "Video Folder:", QRect(19, 96, 50, 8));
    m_videoFolder = Edit(this, 1264, QRect(78, 93, 244, 12));
    m_browseVideo = Place(new QPushButton(QStringLiteral("Browse"), this), 1282, QRect(330, 93, 50, 14));
    m_videoSdHd = Check(this, 1536, "Seperate SD/HD Folders", QRect(78, 107, 110, 10));
    m_videoSubFolder = Check(this, 1080, "Create Sub Folder for Release/Order", QRect(192, 107, 190, 10));

    Group(this, "File Naming Format", QRect(7, 120, 389, 33));
    // The two arrays run in parallel by part, left to right. Part 2 gets id 1420 at x 177, and its
    // dash stands 8 units before it at 169, clear of part 1, which ends at 102 + 62 = 164.
    const int namingIds[kFileNamingParts] = {1451, 1462, 1420, 1346, 1349};
    const int namingX[kFileNamingParts] = {27, 102, 177, 251, 329};
    for (int part = 0; part < kFileNamingParts; ++part) {
        m_naming[part] = ListOf(this, namingIds[part], QRect(namingX[part], 136, 62, 12), FileNamingItems());
        if (part > 0) Text(this, "-", QRect(namingX[part] - 8, 139, 8, 8));
    }

    Group(this, "Download Limiter", QRect(7, 153, 389, 32));
    m_limitTimes = Check(this, 1301, "Limit Download Times", QRect(19, 168, 105, 10));
    Text(this, "Start Time", QRect(128, 169, 42, 8));
    m_startTime = TimePicker(this, 1302, QRect(172, 165, 65, 15));
    Text(this, "End Time", QRect(246, 169, 38, 8));
    m_endTime = TimePicker(this, 1304, QRect(286, 165, 65, 15));

    // The state a fill starts from: every box off, "Disc #" in the naming
    // lists, no polling item, the pickers off.
    for (QComboBox* list : m_naming) list->setCurrentIndex(0);
    // Until a fill or the user picks an item, ReadControls reports this -1 as pollingIndex.
    m_polling->setCurrentIndex(-1);
    m_startTime->setEnabled(false);
    m_endTime->setEnabled(false);
    ApplySkin(false);

    connect(m_browseAudio, &QPushButton::clicked, this, &CPrefDownloadPage::OnBrowseAudioFolder);
    connect(m_browseVideo, &QPushButton::clicked, this, &CPrefDownloadPage::OnBrowseVideoFolder);
    // The clicked signal comes from the user's click and not from setChecked, so a fill does not
    // trigger these handlers and the two folder handlers cannot set each other off.
    connect(m_videoSdHd, &QCheckBox::clicked, this, &CPrefDownloadPage::OnSdHdFoldersClicked);
    connect(m_videoSubFolder, &QCheckBox::clicked, this, &CPrefDownloadPage::OnVideoSubFolderClicked);
    connect(m_limitTimes, &QCheckBox::clicked, this, &CPrefDownloadPage::OnLimitDownloadTimesClicked);
    OnCtlColor(this);
}

void CPrefDownloadPage::FillFromSettings()
{
    // Receives m_remembered together with the settings; StoreToSettings later passes the same
    // member on.
    const DownloadPageControls c = FillDownloadPage(Settings(), m_remembered);
    m_showWebsite->setChecked(c.showWebsite);
    m_showAlerts->setChecked(c.showAlerts);
    m_cartChunk->setChecked(c.cartChunk);
    m_polling->setCurrentIndex(c.pollingIndex);
    m_requireQaPass->setChecked(c.requireQaPass);
    m_requireHouseId->setChecked(c.requireHouseId);
    m_autoDownload->setChecked(c.autoDownload);
    SetText(m_audioFolder, c.audioFolder);
    m_audioSubFolder->setChecked(c.audioSubFolder);
    SetText(m_videoFolder, c.videoFolder);
    m_videoSdHd->setChecked(c.videoSdHdFolders);
    m_videoSubFolder->setChecked(c.videoSubFolder);
    for (int part = 0; part < kFileNamingParts; ++part) m_naming[part]->setCurrentIndex(c.namingIndex[part]);
    m_startTime->setTime(ToQTime(c.start));
    m_endTime->setTime(ToQTime(c.end));
    m_limitTimes->setChecked(c.limitTimes);
    // Setting the box above emits no clicked signal, so the handler is called directly to bring
    // the pickers' enabled state in line with it.
    OnLimitDownloadTimesClicked();
}

// Reads the widgets as they stand, disabled ones included, so the two times are still returned
// when the limit box is off.
DownloadPageControls CPrefDownloadPage::ReadControls() const
{
    DownloadPageControls c;
    c.showWebsite = m_showWebsite->isChecked();
    c.showAlerts = m_showAlerts->isChecked();
    c.cartChunk = m_cartChunk->isChecked();
    c.pollingIndex = m_polling->currentIndex();
    c.requireQaPass = m_requireQaPass->isChecked();
    c.requireHouseId = m_requireHouseId->isChecked();
    c.autoDownload = m_autoDownload->isChecked();
    c.audioFolder = TextOf(m_audioFolder);
    c.audioSubFolder = m_audioSubFolder->isChecked();
    c.videoFolder = TextOf(m_videoFolder);
    c.videoSdHdFolders = m_videoSdHd->isChecked();
    c.videoSubFolder = m_videoSubFolder->isChecked();
    for (int part = 0; part < kFileNamingParts; ++part) c.namingIndex[part] = m_naming[part]->currentIndex();
    c.limitTimes = m_limitTimes->isChecked();
    c.start = FromQTime(m_startTime->time());
    c.end = FromQTime(m_endTime->time());
    return c;
}

// Does no checking of its own; ValidateInput is a separate call that the caller makes first if bad
// input must be kept out.
bool CPrefDownloadPage::StoreToSettings() { return StoreDownloadPage(ReadControls(), m_remembered, Settings()); }

// Checks what the controls show now, not what is stored. A video folder fault moves the focus to
// the video edit, a time window fault leaves the focus alone, and the remaining faults go to the
// audio edit. A new fault value would therefore also land on the audio edit unless it gets a
// branch here.
bool CPrefDownloadPage::ValidateInput()
{
    const DownloadPageFault fault = CheckDownloadPage(ReadControls());
    if (fault == DownloadPageFault::None) return true;
    if (fault == DownloadPageFault::VideoFolder)
        m_videoFolder->setFocus();
    else if (fault != DownloadPageFault::TimeWindow)
        m_audioFolder->setFocus();
    AskMessageBox(DownloadPageFaultText(fault), kButtonsOk, kIconError);
    return false;
}

// Without a chosen folder the edit keeps its text. A chosen one is only put into the edit, where
// ReadControls picks it up.
void CPrefDownloadPage::BrowseInto(QLineEdit* edit)
{
    if (const auto folder = ChooseFolder(this, QString::fromLatin1(kBrowseTitle))) edit->setText(*folder);
}

// Together with OnVideoSubFolderClicked this lets a click leave at most one of the two boxes
// ticked. With the sub folder box on, ticking SD/HD clears it; unticking SD/HD changes nothing
// else, so both may be off.
void CPrefDownloadPage::OnSdHdFoldersClicked()
{
    if (m_videoSdHd->isChecked()) m_videoSubFolder->setChecked(false);
}

void CPrefDownloadPage::OnVideoSubFolderClicked()
{
    if (m_videoSubFolder->isChecked()) m_videoSdHd->setChecked(false);
}

// Serves the user's click and the end of a fill. It only enables or disables the pickers, so their
// times survive switching the limit off and on.
void CPrefDownloadPage::OnLimitDownloadTimesClicked()
{
    m_startTime->setEnabled(m_limitTimes->isChecked());
    m_endTime->setEnabled(m_limitTimes->isChecked());
}

}  // namespace plenk
