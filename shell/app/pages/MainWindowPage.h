#pragma once
#include "core/settings/AgentSettings.h"

namespace plenk {

// What the main window asks of each of its pages, so that it keeps one table
// from page code to page instead of knowing every page's own calls.
class MainWindowPage {
public:
    virtual ~MainWindowPage() = default;

    // The main window's live record, read on the window's thread only; null
    // until the first session.
    virtual void SetSettings(AgentSettings* settings) { m_settings = settings; }
    AgentSettings* Settings() const { return m_settings; }

    // A copy for a job to take when it starts: a worker reads only its copy,
    // so a later reload of the preferences never changes a running job.
    AgentSettings SettingsSnapshot() const { return m_settings ? *m_settings : AgentSettings{}; }

    // The menu column opened (menuShown) or closed beside the page.
    virtual void OnMenuSlide(bool menuShown) = 0;
    // The bar's action button was clicked while the page is shown.
    virtual void OnPageAction() {}
    // A job of the page (transfer, burn, scan ...) is running.
    virtual bool IsJobRunning() const { return false; }
    // Brings the running job's progress window to the front.
    virtual void BringJobToFront() {}

private:
    AgentSettings* m_settings = nullptr;
};

}  // namespace plenk
