#pragma once
#include "shell/app/pages/PlaceholderPage.h"

#include <atomic>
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
    void SetHelpUrl(const std::string& url) { m_helpUrl = url; }
    const std::string& HelpUrl() const { return m_helpUrl; }

    void OnPageAction() override;  // starts the upload
    bool IsJobRunning() const override { return m_uploadRunning; }
    void BringJobToFront() override;

    // Set by the rip and upload workers; StopWorkers asks them to end.
    void SetRipRunning(bool running) { m_ripRunning = running; }
    void SetUploadRunning(bool running) { m_uploadRunning = running; }
    void StopWorkers() { m_workersGo = false; }

    const std::vector<std::string>& IncompleteUploads() const { return m_incomplete; }
    const std::vector<std::pair<std::string, int>>& Organizations() const { return m_organizations; }

private:
    std::string m_helpUrl;
    std::atomic<bool> m_ripRunning{false};
    std::atomic<bool> m_uploadRunning{false};
    std::atomic<bool> m_workersGo{false};
    QWidget* m_ripProgressWindow = nullptr;
    QWidget* m_asperaTransferWindow = nullptr;
    QWidget* m_webTransferWindow = nullptr;
    std::vector<std::string> m_incomplete;
    std::vector<std::pair<std::string, int>> m_organizations;
};

}  // namespace plenk
