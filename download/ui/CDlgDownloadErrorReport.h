#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <string>

namespace plenk {

class CExplorer1;
class CPlenkCBitmapButton;

// The service's download error report page in an embedded browser, shown
// modally from the main window. The page belongs to the service; the window
// only builds its address from the connection settings and the query.
class CDlgDownloadErrorReport final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 509;
    enum { kBrowser = 1554, kClosePlaceholder = 1555, kClose = 1556 };

    // `query`: "?managerToken=...&SerrorQueryString=..." (it carries the agent token).
    explicit CDlgDownloadErrorReport(const std::string& query, QWidget* parent = nullptr);

    CExplorer1* Browser() const { return m_browser; }
    const std::string& Query() const { return m_query; }

protected:
    void OnInitDialog() override;

private:
    std::string m_query;
    CExplorer1* m_browser;
    QWidget* m_closePlaceholder;
    CPlenkCBitmapButton* m_close;
};

}  // namespace plenk
