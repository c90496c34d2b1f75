#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

namespace plenk {

class CExplorer1;

// The pop-up window of the service's log-in page. Closing it from its
// caption only hides it; Enter and Escape belong to the web form.
class CLoginDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 459;
    static constexpr int kBrowserId = 1467;

    CLoginDlg();

    CExplorer1* Browser() const { return m_browser; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

private:
    CExplorer1* const m_browser;
};

}  // namespace plenk
