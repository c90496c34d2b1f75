#pragma once
#include "shell/app/pages/PlaceholderPage.h"

namespace plenk {

// The watermark scanner page.
class CDlgWatermarkScanner final : public PlaceholderPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 267;
    explicit CDlgWatermarkScanner(QWidget* parent) : PlaceholderPage(kTemplateId, "Watermark Scanner", parent) {}

    void ClearResults() { m_fileCount = 0; }
    void SlideContentPage(bool menuShown) { SetMenuCollapsed(!menuShown); }
    void OnStartScan();

    bool m_scanRunning = false;
    QWidget* m_progressWindow = nullptr;

private:
    int m_fileCount = 0;
};

}  // namespace plenk
