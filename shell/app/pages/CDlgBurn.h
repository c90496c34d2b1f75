#pragma once
#include "shell/app/pages/PlaceholderPage.h"

namespace plenk {

// A burn page: the main window keeps two, burn audio CD and burn watermark audio CD.
class CDlgBurn final : public PlaceholderPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 299;
    CDlgBurn(const char* title, QWidget* parent) : PlaceholderPage(kTemplateId, title, parent) {}

    void ResetPage() { ++m_resetCount; }
    void WidenPageControl(int controlId, bool menuShown) { SetMenuCollapsed(!menuShown); }
    void ShiftPageControl(int controlId, bool menuShown) { SetMenuCollapsed(!menuShown); }
    void StartBurn();

    int ResetCount() const { return m_resetCount; }

    bool m_burnRunning = false;
    bool m_secondJobRunning = false;
    QWidget* m_burnProgressWindow = nullptr;
    QWidget* m_secondProgressWindow = nullptr;

private:
    int m_resetCount = 0;
};

}  // namespace plenk
