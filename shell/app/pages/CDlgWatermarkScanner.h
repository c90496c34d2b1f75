/*
 * Gives the main window a scanner page whose running mark decides both answers about its job:
 * whether one runs, and whether the progress window is raised.
 */
#pragma once
#include "shell/app/pages/PlaceholderPage.h"

#include <atomic>

namespace plenk {

// The watermark scanner page.
class CDlgWatermarkScanner final : public PlaceholderPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 267;
    explicit CDlgWatermarkScanner(QWidget* parent) : PlaceholderPage(kTemplateId, "Watermark Scanner", parent) {}

    void ClearResults() { m_fileCount = 0; }

    void OnPageAction() override;  // starts the scan
    bool IsJobRunning() const override { return m_scanRunning; }
    void BringJobToFront() override
    {
        if (m_scanRunning) BringToFront(m_progressWindow);
    }

    // Set by the scan's worker.
    void SetScanRunning(bool running) { m_scanRunning = running; }

private:
    int m_fileCount = 0;
    // Atomic, so a worker thread can set the mark while the window's thread reads it without a
    // lock.
    std::atomic<bool> m_scanRunning{false};
    QWidget* m_progressWindow = nullptr;
};

}  // namespace plenk
