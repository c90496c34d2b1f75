/*
 * Joins CDialogSK, PlenkBkgroundClr and PreferenceDialogCore, whose settings record the pages
 * edit, into one window. A caller sets the home folder, runs DoModal and may then ask
 * ConnectionChanged; the folder has to be set first because OnInitDialog loads the settings. Page
 * and ConnectPage return null until OnInitDialog has created the pages, whereas NavButton works
 * from construction on.
 */
#pragma once
#include "preferences/logic/PreferenceDialogCore.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QString>
#include <array>
#include <string>

class QLabel;
class QStackedWidget;

namespace plenk {

class CPlenkCBitmapButton;
class CPrefConnectPage;
class PreferencePage;

// The modal preferences dialog: ten pages over the dialog's own copy of the
// settings, which OK writes back to the settings file when the user agrees.
class CPreferenceDlg final : public CDialogSK, public PlenkBkgroundClr, public PreferenceDialogCore {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 216;
    static constexpr int kHelpButton = 1091;
    static constexpr int kPageFrame = 1058;
    static constexpr int kRuleStatic = 1090;

    explicit CPreferenceDlg(QWidget* parent = nullptr);
    ~CPreferenceDlg() override;

    // The home folder whose settings file the dialog edits.
    void SetHomeFolder(const std::string& folder) { m_strHomeDir = folder; }
    int DoModal() { return ExecDialog(*this); }
    bool ConnectionChanged() const { return m_bConnectionChanged; }

    // -1 until the first ShowPage, so that call is never taken for a repeat of the current page.
    int m_nCurrentPage = -1;
    PreferencePage* m_pCurrentPage = nullptr;

    PreferencePage* Page(int index) const { return m_pages[index]; }
    CPrefConnectPage* ConnectPage() const { return m_connectPage; }
    CPlenkCBitmapButton* NavButton(int index) const { return m_navButtons[index]; }

    void OnPageButton(int index);
    void OnOK();

protected:
    void OnInitDialog() override;
    bool Ask(const std::string& text, int buttons, int icon) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreatePages();
    void ShowPage(int index);
    void UpdateNavButtons(int index);

    std::array<CPlenkCBitmapButton*, kPreferencePageCount> m_navButtons{};
    CPlenkCBitmapButton* m_okButton;
    CPlenkCBitmapButton* m_cancelButton;
    CPlenkCBitmapButton* m_helpButton;
    QStackedWidget* m_stack;
    std::array<PreferencePage*, kPreferencePageCount> m_pages{};
    // The same object as m_pages[kPageConnection], kept under its own type because OnOK reads the
    // proxy password state from it.
    CPrefConnectPage* m_connectPage = nullptr;
    QLabel* m_rule;
};

}  // namespace plenk
