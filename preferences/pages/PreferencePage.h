#pragma once
#include "preferences/logic/PreferenceDialogCore.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QString>

namespace plenk {

class CPreferenceDlg;

// A page of the preferences dialog: a borderless child on its own template
// that edits the dialog's record through m_pPrefDlg. Enter and Escape go on
// to the dialog, so they never end a page.
class PreferencePage : public CDialogSK, public PlenkBkgroundClr, public PreferencePageContract {
    Q_OBJECT
public:
    PreferencePage(int templateId, QString caption, QWidget* parent);

    // The suffix of the dialog's caption while this page is shown.
    const QString& Caption() const { return m_caption; }

    CPreferenceDlg* m_pPrefDlg = nullptr;

protected:
    PreferenceSettings& Settings();
    PreferenceSecrets& Secrets();
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_caption;
};

}  // namespace plenk
