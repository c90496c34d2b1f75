/*
 * Turns a CDialogSK into a page that sits inside the preferences dialog and reaches the dialog's
 * settings and secrets through m_pPrefDlg. CreatePages sets that pointer after construction, so a
 * page's constructor must not call Settings() or Secrets().
 */
#include "preferences/pages/PreferencePage.h"

#include "preferences/pages/CPreferenceDlg.h"
#include "shell/widgets/DialogUnits.h"

#include <QKeyEvent>

namespace plenk {

namespace {
constexpr int kPageWidthUnits = 404;
constexpr int kPageHeightUnits = 212;
}  // namespace

PreferencePage::PreferencePage(int templateId, QString caption, QWidget* parent)
    : CDialogSK(templateId, parent), m_caption(std::move(caption))
{
    // Clears the window type a dialog starts with; otherwise the page would open as a window of
    // its own.
    setWindowFlags(Qt::Widget);
    SetEasyMove(false);
    resize(DialogUnits::ToPixels(kPageWidthUnits, kPageHeightUnits));
}

PreferenceSettings& PreferencePage::Settings() { return m_pPrefDlg->m_settings; }

PreferenceSecrets& PreferencePage::Secrets() { return m_pPrefDlg->m_secrets; }

void PreferencePage::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->ignore();  // the dialog's to handle
        return;
    }
    CDialogSK::keyPressEvent(event);
}

}  // namespace plenk
