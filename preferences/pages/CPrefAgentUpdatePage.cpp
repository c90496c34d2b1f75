/*
 * Shows the stored update frequency as a selection in one list and writes the number of the chosen
 * item back, leaving the matching of text and item to the shared page rules.
 */
#include "preferences/pages/CPrefAgentUpdatePage.h"

#include "preferences/logic/SmallPageRules.h"
#include "preferences/pages/PageControls.h"

#include <QComboBox>

namespace plenk {

using namespace pagecontrols;

CPrefAgentUpdatePage::CPrefAgentUpdatePage(QWidget* parent)
    : PreferencePage(kTemplateId, QStringLiteral("App Update"), parent)
{
    Group(this, "Auto Update Options", QRect(7, 5, 389, 40));
    Text(this, "Check Frequency", QRect(26, 28, 68, 8));
    m_cbCheckFrequency = List(this, 1323, QRect(96, 25, 215, 12));
    ApplySkin(false);
    OnCtlColor(this);
}

void CPrefAgentUpdatePage::FillFromSettings()
{
    // Emptying the list first keeps a repeated fill from doubling the items.
    m_cbCheckFrequency->clear();
    for (const char* item : UpdateFrequencyItems()) AddItem(m_cbCheckFrequency, item);
    m_cbCheckFrequency->setCurrentIndex(UpdateFrequencyIndexOf(Settings().agent_update_frequency));
}

bool CPrefAgentUpdatePage::StoreToSettings()
{
    // The shown index is worked out again from the record, which still holds the old value here,
    // so an unchanged selection leaves even an unlisted frequency as it was.
    return StoreItemNumber(m_cbCheckFrequency->currentText().toStdString(), m_cbCheckFrequency->currentIndex(),
                           UpdateFrequencyIndexOf(Settings().agent_update_frequency), Settings().agent_update_frequency);
}

}  // namespace plenk
