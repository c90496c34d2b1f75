/*
 * Lays out the automatic deletion controls and one row of widgets for each copy/move rule, and
 * carries their values to and from the settings. The rule index ties everything together: it
 * selects the ids in kRuleIds, the widgets in m_rules and the values in FilesPageControls::rules.
 * The choices in a row's format list depend on its type, so the list is rebuilt whenever the type
 * is filled or picked. Validation also looks at the live state of the XML page.
 */
#include "preferences/pages/CPrefFilesPage.h"

#include "preferences/pages/CPrefXmlPage.h"
#include "preferences/pages/PageControls.h"
#include "preferences/pages/PathChooser.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <ctime>

namespace plenk {

using namespace pagecontrols;

namespace {

// The control ids and the caption of one rule row, in the order in which the table below lists
// them.
struct RuleIds {
    int active, type, format, action, target, browse;
    const char* caption;
};

// Indexed by rule from 0. If kCopyMoveRules grew without a new line here, the added row would get
// zero ids and a null caption.
constexpr RuleIds kRuleIds[kCopyMoveRules] = {
    {1080, 1540, 1466, 1541, 1264, 1282, "Rule 1"},
    {1471, 1420, 1542, 1543, 1354, 1307, "Rule 2"},
    {1538, 1346, 1544, 1545, 1537, 1310, "Rule 3"},
    {1539, 1349, 1546, 1547, 1548, 1326, "Rule 4"},
};

// The format must hold exactly one %d. Rules count from 0 in the code and from 1 on screen, so
// rule 0 gives "Rule 1".
QString RuleTitle(const char* format, int rule) { return QString::asprintf(format, rule + 1); }

}  // namespace

// The XML page is only borrowed and may be null, but a page that is passed in must still exist
// whenever ValidateInput runs.
CPrefFilesPage::CPrefFilesPage(QWidget* parent, const CPrefXmlPage* xmlPage)
    : PreferencePage(kTemplateId, QStringLiteral("Files"), parent), m_xmlPage(xmlPage)
{
    Group(this, "Auto Delete", QRect(7, 2, 389, 30));
    m_useAutoDelete = Check(this, 1400, "Use Auto Delete", QRect(19, 15, 90, 10));
    Text(this, "Auto Delete Frequency", QRect(130, 16, 90, 8));
    m_period = List(this, 1535, QRect(222, 14, 90, 12));

    Group(this, "Move/Copy Files", QRect(7, 36, 389, 100));
    Text(this, "TYPE", QRect(62, 48, 50, 8));
    Text(this, "FORMAT", QRect(122, 48, 50, 8));
    Text(this, "ACTION", QRect(182, 48, 50, 8));
    Text(this, "TARGET", QRect(242, 48, 50, 8));
    for (int rule = 0; rule < kCopyMoveRules; ++rule) {
        const RuleIds& ids = kRuleIds[rule];
        // Rows are 18 units apart: the last rule, index 3, starts at 114 and its edit ends at 126,
        // inside the group box that ends at 136.
        const int y = 60 + rule * 18;
        RuleRow& row = m_rules[rule];
        row.active = Check(this, ids.active, ids.caption, QRect(15, y + 1, 45, 10));
        row.type = ListOf(this, ids.type, QRect(62, y, 56, 12), RuleTypeItems());
        row.format = List(this, ids.format, QRect(122, y, 56, 12));
        row.action = ListOf(this, ids.action, QRect(182, y, 56, 12), RuleActionItems());
        row.target = Edit(this, ids.target, QRect(242, y, 120, 12));
        row.browse = Place(new QPushButton(QStringLiteral("..."), this), ids.browse, QRect(366, y, 20, 12));
        row.type->setCurrentIndex(0);
        row.action->setCurrentIndex(0);
        connect(row.active, &QCheckBox::clicked, this, [this, rule] { OnRuleClicked(rule); });
        // The activated signal comes from a user's choice and not from setCurrentIndex, so a fill
        // does not rebuild the format list through this handler. The lambdas copy the rule index
        // because the loop variable is gone when they run.
        connect(row.type, &QComboBox::activated, this, [this, rule] { OnRuleTypeChange(rule); });
        connect(row.browse, &QPushButton::clicked, this, [this, rule] { OnRuleBrowseClicked(rule); });
        OnRuleClicked(rule);
    }
    auto* note = Text(this,
                      "Make sure you have unchecked 'Create Sub Folder' for release/order and 'Separate SD/HD "
                      "folder' on download tab before setting up auto delete or file move rules.",
                      QRect(7, 142, 389, 24));
    note->setWordWrap(true);
    ApplySkin(false);
    connect(m_useAutoDelete, &QCheckBox::clicked, this, [this] { m_period->setEnabled(m_useAutoDelete->isChecked()); });
    OnCtlColor(this);
}

// Replaces the whole list and selects its first entry, or none if the type has no formats. Callers
// that want another format must select it afterwards.
void CPrefFilesPage::FillFormatList(int type, QComboBox* format)
{
    format->clear();
    for (const char* item : RuleFormatItems(type)) AddItem(format, item);
    format->setCurrentIndex(format->count() > 0 ? 0 : -1);
}

void CPrefFilesPage::FillFromSettings()
{
    const FilesPageControls c = FillFilesPage(Settings());
    m_useAutoDelete->setChecked(c.useAutoDelete);
    m_period->setEnabled(c.useAutoDelete);
    // Cleared first so that a second fill does not append the same items again.
    m_period->clear();
    for (const char* item : AutoDeletePeriodItems()) AddItem(m_period, item);
    m_period->setCurrentIndex(c.periodIndex);
    for (int rule = 0; rule < kCopyMoveRules; ++rule) {
        const CopyMoveRuleControls& values = c.rules[rule];
        RuleRow& row = m_rules[rule];
        row.active->setChecked(values.active);
        row.type->setCurrentIndex(values.type);
        // Must come between setting the type and setting the format: the format index counts
        // within this type's list, and the refill resets the selection to the first entry.
        FillFormatList(values.type, row.format);
        row.format->setCurrentIndex(values.format);
        row.action->setCurrentIndex(values.action);
        SetText(row.target, values.path);
        OnRuleClicked(rule);
    }
}

// Inactive rules are read in full too, so their values are not lost when the page is stored.
FilesPageControls CPrefFilesPage::ReadControls() const
{
    FilesPageControls c;
    c.useAutoDelete = m_useAutoDelete->isChecked();
    c.periodIndex = m_period->currentIndex();
    for (int rule = 0; rule < kCopyMoveRules; ++rule) {
        const RuleRow& row = m_rules[rule];
        c.rules[rule] = {row.active->isChecked(), row.type->currentIndex(), row.format->currentIndex(),
                         row.action->currentIndex(), TextOf(row.target)};
    }
    return c;
}

bool CPrefFilesPage::StoreToSettings() { return StoreFilesPage(ReadControls(), Settings(), std::time(nullptr)); }

bool CPrefFilesPage::ValidateInput()
{
    // Asks the XML page for its box as it stands now, so a tick that is not yet stored already
    // counts. Without an XML page the answer is false.
    const std::string message = CheckCopyMoveRules(ReadControls(), m_xmlPage && m_xmlPage->DownloadXmlChecked());
    if (message.empty()) return true;
    AskMessageBox(message, kButtonsOk, kIconError);
    return false;
}

// Only enables or disables the row; its values stay, and ticking the rule again brings them back
// into use.
void CPrefFilesPage::OnRuleClicked(int rule)
{
    const RuleRow& row = m_rules[rule];
    const bool on = row.active->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(row.type), static_cast<QWidget*>(row.format), static_cast<QWidget*>(row.action),
          static_cast<QWidget*>(row.target), static_cast<QWidget*>(row.browse)})
        control->setEnabled(on);
}

// Picking a type puts the format back to the first entry, even when the same type is picked again,
// because activated fires then as well.
void CPrefFilesPage::OnRuleTypeChange(int rule)
{
    FillFormatList(m_rules[rule].type->currentIndex(), m_rules[rule].format);
}

// The action at the moment of the click decides between the choosers. Without a choice the target
// keeps its text.
void CPrefFilesPage::OnRuleBrowseClicked(int rule)
{
    const RuleRow& row = m_rules[rule];
    const auto path = row.action->currentIndex() == kActionExe
                          ? ChooseProgram(this, RuleTitle("Select an EXE or BAT file for Rule %d...", rule))
                          : ChooseFolder(this, RuleTitle("Select a target folder for Rule %d...", rule));
    if (path) row.target->setText(*path);
}

}  // namespace plenk
