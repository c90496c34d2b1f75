/*
 * Lays out the disc lookup switch and the default fields for advertising and music videos, and
 * moves their values between the controls and the settings record. A fill converts the record into
 * a control struct, puts it into the widgets and then reads the widgets back into `m_shown`. A
 * store reads them again and passes both readings to the page rules, so the fill has to come
 * before the store. Each auto-fill switch governs whether its own group of fields can be edited.
 */
#include "preferences/pages/CPrefCdServicePage.h"

#include "preferences/pages/PageControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace plenk {

using namespace pagecontrols;

namespace {

struct Field {
    int id;
    const char* label;
    int x, y;
};

// Start, length and end of message, then the four texts.
constexpr Field kAdFields[kAdTexts] = {
    {1264, "Start of Message", 10, 62}, {1537, "Length of Message", 140, 62}, {1354, "End of Message", 270, 62},
    {1559, "Production House", 10, 80}, {1561, "Language", 140, 80},          {1358, "Producer", 270, 80},
    {1562, "Distributor", 10, 98},
};

// An entry's position is also its index in `m_musicTexts` and in the control struct, so the order
// matters beyond the layout.
constexpr Field kMusicFields[kMusicTexts] = {
    {1563, "Copyright Date", 10, 142}, {1341, "Copyright Owner", 140, 142}, {1564, "Release Year", 270, 142},
    {1565, "Language", 10, 158},       {1566, "Prod Company", 140, 158},    {1567, "Producer", 270, 158},
    {1568, "Director", 10, 174},       {1569, "Cinematographer", 140, 174}, {1570, "Prod House", 270, 174},
    {1571, "Distributor", 10, 190},    {1572, "Publisher", 140, 190},
};

// Label and edit together take 126 units; the columns start 130 apart (10, 140, 270), which leaves
// a gap of 4.
constexpr int kLabelWidth = 72;
constexpr int kEditWidth = 54;
// Positions in kMusicFields of the two year fields, which the constructor limits to digits. They
// have to follow if that table is reordered.
constexpr int kCopyrightDate = 0;
constexpr int kReleaseYear = 2;

// The label starts 2 units lower because it is 8 high and the edit 12, which centres it on the
// edit.
QLineEdit* FieldEdit(QWidget* page, const Field& field)
{
    Text(page, field.label, QRect(field.x, field.y + 2, kLabelWidth, 8));
    return Edit(page, field.id, QRect(field.x + kLabelWidth, field.y, kEditWidth, 12));
}

// The mask's "#" is a digit the user may leave out; a blank shows as "_".
QString QtTimeCodeMask() { return QString::fromLatin1(kTimeCodeMask).replace('#', '9') + QStringLiteral(";_"); }

}  // namespace

CPrefCdServicePage::CPrefCdServicePage(QWidget* parent)
    : PreferencePage(kTemplateId, QStringLiteral("CD Service"), parent)
{
    Group(this, "CD Service Options", QRect(4, 2, 396, 30));
    m_useCdService = Check(this, 1316, "Search CD Service", QRect(10, 14, 110, 10));
    Text(this, "CD Service", QRect(140, 15, 50, 8));
    m_service = List(this, 1322, QRect(198, 13, 90, 12));

    Group(this, "Advertising Video Default Fields", QRect(4, 34, 396, 82));
    m_adAutoFill = Check(this, 1080, "Use Auto Fill", QRect(10, 46, 70, 10));
    m_lengthCheck = Check(this, 1560, "Perform length logic check on import", QRect(140, 46, 170, 10));
    for (int index = 0; index < kAdTexts; ++index) m_adTexts[index] = FieldEdit(this, kAdFields[index]);

    Group(this, "Music Video Default Fields", QRect(4, 118, 396, 88));
    m_musicAutoFill = Check(this, 1471, "Use Auto Fill", QRect(10, 129, 70, 10));
    for (int index = 0; index < kMusicTexts; ++index) m_musicTexts[index] = FieldEdit(this, kMusicFields[index]);
    Text(this, "Rights Society", QRect(270, 192, kLabelWidth, 8));
    // Takes the third column of the last row, the place the eleven table entries leave free.
    m_rightsSociety = ListOf(this, 1535, QRect(270 + kLabelWidth, 190, kEditWidth, 12), RightsSocietyItems());

    // The state a fill starts from.
    for (int index = 0; index < kTimeCodes; ++index) {
        m_adTexts[index]->setInputMask(QtTimeCodeMask());
        m_adTexts[index]->setText(QString());
    }
    for (int index : {kCopyrightDate, kReleaseYear}) {
        QLineEdit* year = m_musicTexts[index];
        year->setMaxLength(kMusicYearDigits);
        // The pattern also accepts an empty text, so a year can be left out; the length limit is
        // set separately above. The edit owns its validator and deletes it with itself.
        year->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), year));
    }
    EnableAdFields(false);
    EnableMusicFields(false);
    m_rightsSociety->setCurrentIndex(0);
    ApplySkin(false);

    // `clicked` comes from the user's click and not from setChecked, so FillFromSettings has to
    // set the enabled states itself.
    connect(m_useCdService, &QCheckBox::clicked, this, &CPrefCdServicePage::OnSearchCdServiceClicked);
    connect(m_adAutoFill, &QCheckBox::clicked, this, [this] { EnableAdFields(m_adAutoFill->isChecked()); });
    connect(m_musicAutoFill, &QCheckBox::clicked, this, [this] { EnableMusicFields(m_musicAutoFill->isChecked()); });
    OnCtlColor(this);
}

void CPrefCdServicePage::EnableAdFields(bool on)
{
    // Disabling keeps the texts in the edits, and ReadControls still picks them up while auto-fill
    // is off.
    for (QLineEdit* edit : m_adTexts) edit->setEnabled(on);
}

void CPrefCdServicePage::EnableMusicFields(bool on)
{
    for (QLineEdit* edit : m_musicTexts) edit->setEnabled(on);
    m_rightsSociety->setEnabled(on);
}

void CPrefCdServicePage::FillFromSettings()
{
    const CdServicePageControls c = FillCdServicePage(Settings());
    // The items must be in the list before the index is set, since an index without an item would
    // leave nothing selected; clearing first avoids duplicates on a second fill.
    m_service->clear();
    for (const char* item : CdServiceItems()) AddItem(m_service, item);
    m_useCdService->setChecked(c.useCdService);
    m_service->setCurrentIndex(c.serviceIndex);
    // Called directly because setChecked above raises no click; without it the service list could
    // keep an enabled state that contradicts the box.
    OnSearchCdServiceClicked();
    m_adAutoFill->setChecked(c.adAutoFill);
    m_lengthCheck->setChecked(c.lengthCheck);
    for (int index = 0; index < kAdTexts; ++index) SetText(m_adTexts[index], c.adTexts[index]);
    EnableAdFields(c.adAutoFill);
    m_musicAutoFill->setChecked(c.musicAutoFill);
    for (int index = 0; index < kMusicTexts; ++index) SetText(m_musicTexts[index], c.musicTexts[index]);
    m_rightsSociety->setCurrentIndex(c.rightsSociety);
    EnableMusicFields(c.musicAutoFill);
    // Read back from the widgets instead of copying `c`, because an input mask or a list may
    // change what was put in. Both readings then have the same form, and an untouched control
    // compares equal. This must stay the last step of the fill.
    m_shown = ReadControls();
}

CdServicePageControls CPrefCdServicePage::ReadControls() const
{
    CdServicePageControls c;
    c.useCdService = m_useCdService->isChecked();
    c.serviceIndex = m_service->currentIndex();
    c.adAutoFill = m_adAutoFill->isChecked();
    c.lengthCheck = m_lengthCheck->isChecked();
    // A masked edit's shown text keeps the blanks of the digits not typed.
    for (int index = 0; index < kAdTexts; ++index)
        c.adTexts[index] =
            (index < kTimeCodes ? m_adTexts[index]->displayText() : m_adTexts[index]->text()).toStdString();
    c.musicAutoFill = m_musicAutoFill->isChecked();
    for (int index = 0; index < kMusicTexts; ++index) c.musicTexts[index] = TextOf(m_musicTexts[index]);
    c.rightsSociety = m_rightsSociety->currentIndex();
    return c;
}

// The record is passed as the target, and `m_shown` tells what the user saw before editing.
bool CPrefCdServicePage::StoreToSettings() { return StoreCdServicePage(ReadControls(), m_shown, Settings()); }

void CPrefCdServicePage::OnSearchCdServiceClicked() { m_service->setEnabled(m_useCdService->isChecked()); }

}  // namespace plenk
