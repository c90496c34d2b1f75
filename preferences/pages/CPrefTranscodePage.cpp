/*
 * Edits two settings: a switch for the command line and an output folder. The folder lives in
 * m_strOutputDir and the edit merely displays it, so code that changes one must update the other.
 */
#include "preferences/pages/CPrefTranscodePage.h"

#include "preferences/logic/PageStore.h"
#include "preferences/pages/PageControls.h"
#include "preferences/pages/PathChooser.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace plenk {

using namespace pagecontrols;

CPrefTranscodePage::CPrefTranscodePage(QWidget* parent)
    : PreferencePage(kTemplateId, QStringLiteral("Transcode"), parent)
{
    Group(this, "Transcode Options", QRect(7, 5, 389, 68));
    m_showCmd = Check(this, 1400, "Instantiate CMD line on Convert", QRect(19, 29, 160, 10));
    Text(this, "Output Directory", QRect(19, 47, 60, 8));
    m_editOutputDir = Edit(this, 1264, QRect(81, 44, 230, 14));
    m_editOutputDir->setReadOnly(true);
    m_browse = Place(new QPushButton(QStringLiteral("Browse"), this), 1282, QRect(313, 44, 50, 14));
    ApplySkin(false);
    connect(m_browse, &QPushButton::clicked, this, &CPrefTranscodePage::OnBrowse);
    OnCtlColor(this);
}

void CPrefTranscodePage::FillFromSettings()
{
    // Only the value 1 shows as ticked; a stored 2, for instance, would appear unticked.
    m_showCmd->setChecked(Settings().transcode_show_cmd == 1);
    m_strOutputDir = Settings().trascode_default_path;
    SetText(m_editOutputDir, m_strOutputDir);
}

bool CPrefTranscodePage::StoreToSettings()
{
    // Both store helpers share this flag, so the result covers the switch and the folder together.
    bool changed = false;
    StoreSwitch(Settings().transcode_show_cmd, m_showCmd->isChecked(), changed);
    StoreIfDifferent(Settings().trascode_default_path, m_strOutputDir, changed);
    return changed;
}

void CPrefTranscodePage::OnBrowse()
{
    const auto folder = ChooseFolder(this, QString::fromLatin1(kBrowseTitle));
    // Without a chosen folder both the member and the shown text stay as they were.
    if (!folder) return;
    m_strOutputDir = folder->toStdString();
    SetText(m_editOutputDir, m_strOutputDir);
}

}  // namespace plenk
