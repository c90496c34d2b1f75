/*
 * Offers the periods for keeping logs in one list, built anew at each fill, and turns the chosen
 * entry back into keep_days_log when the page is stored.
 */
#include "preferences/pages/CPrefLoggingPage.h"

#include "preferences/logic/SmallPageRules.h"
#include "preferences/pages/PageControls.h"

#include <QComboBox>

namespace plenk {

using namespace pagecontrols;

CPrefLoggingPage::CPrefLoggingPage(QWidget* parent) : PreferencePage(kTemplateId, QStringLiteral("Logging"), parent)
{
    Group(this, "Log Options", QRect(7, 5, 390, 40));
    Text(this, "Keep Logs For", QRect(12, 27, 56, 8));
    m_cbKeepLogs = List(this, 1076, QRect(70, 25, 103, 12));
    ApplySkin(false);
    OnCtlColor(this);
}

void CPrefLoggingPage::FillFromSettings()
{
    m_cbKeepLogs->clear();
    for (const std::string& item : KeepLogItems()) m_cbKeepLogs->addItem(QString::fromStdString(item));
    m_cbKeepLogs->setCurrentIndex(KeepLogIndexOf(Settings().keep_days_log));
}

// The saved value's index is worked out again from the setting here, not remembered from the fill,
// and goes in beside the current choice.
bool CPrefLoggingPage::StoreToSettings()
{
    return StoreItemNumber(m_cbKeepLogs->currentText().toStdString(), m_cbKeepLogs->currentIndex(),
                           KeepLogIndexOf(Settings().keep_days_log), Settings().keep_days_log);
}

}  // namespace plenk
