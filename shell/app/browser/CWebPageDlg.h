#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <string>

namespace plenk {

struct AgentSettings;
class CExplorer1;

// The message boxes' page opener: the "More information" page in a
// CWebPageDlg, any other page of the service in the desktop's browser.
void OpenServicePage(int page, AgentSettings* settings, int mediaId, const std::string& helpPath, int contactListId);

// A page of the service in a window of the program (the message box's
// "More information" page): one window, reused for the next page.
class CWebPageDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kBrowserId = 1468;

    // Shows the window (made on first use) with the address loaded.
    static CWebPageDlg* ShowPage(const std::string& address, const std::string& title);
    // The window when one is open.
    static CWebPageDlg* Current();

    CExplorer1* Browser() const { return m_browser; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CWebPageDlg();

    CExplorer1* m_browser;
};

}  // namespace plenk
