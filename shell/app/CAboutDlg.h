#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <memory>
#include <string>

namespace plenk {

class CDlgDownloadChild;
class CPlenkCBitmapButton;

// The about box: version, support contacts, the open-source notes, and the
// upload of today's log file to the service.
class CAboutDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 143;
    static constexpr int kUploadButton = 1005;

    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    void OnUploadLog();
    int UploadTodaysLog();

    std::string m_homeFolder;
    bool m_loggedIn = false;
    std::string m_contactInfoXml;
    std::string m_agentToken;

protected:
    void OnInitDialog() override;

private:
    CPlenkCBitmapButton* m_uploadButton;
    CPlenkCBitmapButton* m_closeButton;
    std::unique_ptr<CDlgDownloadChild> m_waitPopup;
};

}  // namespace plenk
