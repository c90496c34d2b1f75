#pragma once
#include "shell/app/pages/PlaceholderPage.h"

#include <string>
#include <vector>

namespace plenk {

class CSystemTray;

// What the release and order upload windows share toward the main window:
// the session set-up, the organisations, the marks of a running rip and
// upload, and the files an accelerated upload left behind.
class CDlgUploadPage : public PlaceholderPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 162;
    static constexpr int kMaxIncompleteUploads = 100;

    CDlgUploadPage(const char* title, QWidget* parent);

    void InitForSession();
    void AddOrganization(const std::string& name, int contactListNumber, int position);
    bool FindIncompleteAsperaUploads();
    void ResumeIncompleteAsperaUploads();
    void DeleteIncompleteAsperaUploads();
    void SlidePanel(bool menuShown) { SetMenuCollapsed(!menuShown); }
    void OnUpload();

    std::string m_helpUrl;
    bool m_ripRunning = false;
    bool m_uploadRunning = false;
    bool m_running = false;
    QWidget* m_ripProgressWindow = nullptr;
    QWidget* m_asperaTransferWindow = nullptr;
    QWidget* m_webTransferWindow = nullptr;

    const std::vector<std::string>& IncompleteUploads() const { return m_incomplete; }
    const std::vector<std::pair<std::string, int>>& Organizations() const { return m_organizations; }

private:
    std::vector<std::string> m_incomplete;
    std::vector<std::pair<std::string, int>> m_organizations;
};

}  // namespace plenk
