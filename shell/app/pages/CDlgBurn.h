#pragma once
#include "shell/app/pages/PlaceholderPage.h"

#include <atomic>

namespace plenk {

// A burn page: the main window keeps two, burn audio CD and burn watermark audio CD.
class CDlgBurn final : public PlaceholderPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 299;
    CDlgBurn(const char* title, QWidget* parent) : PlaceholderPage(kTemplateId, title, parent) {}

    void ResetPage() { ++m_resetCount; }
    int ResetCount() const { return m_resetCount; }

    void OnPageAction() override;  // starts the burn
    bool IsJobRunning() const override { return m_burnRunning || m_secondJobRunning; }
    void BringJobToFront() override;

    // Set by the burn's workers.
    void SetBurnRunning(bool running) { m_burnRunning = running; }
    void SetSecondJobRunning(bool running) { m_secondJobRunning = running; }

private:
    int m_resetCount = 0;
    std::atomic<bool> m_burnRunning{false};
    std::atomic<bool> m_secondJobRunning{false};
    QWidget* m_burnProgressWindow = nullptr;
    QWidget* m_secondProgressWindow = nullptr;
};

}  // namespace plenk
