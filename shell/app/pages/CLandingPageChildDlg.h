#pragma once
#include "shell/widgets/MainWindowPage.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <string>

namespace plenk {

class CExplorer1;

// The welcome page after log-in: the service's landing page in a browser
// that covers the page and narrows while the menu column is open. The
// browser lives only while the page shows (the web engine's helpers cost
// much memory in the tray): hiding releases it, showing makes it again and
// loads the page anew.
class CLandingPageChildDlg final : public CDialogSK, public PlenkBkgroundClr, public MainWindowPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 292;
    static constexpr int kBrowserId = 1203;
    static constexpr int kSlidePixels = 125;

    explicit CLandingPageChildDlg(QWidget* parent);

    // The address carries the session's token: it is kept, never shown.
    void SetUrl(const std::string& url) { m_url = url; }
    void Navigate();
    // collapse: the menu column is open beside the page, so the browser is
    // 125 pixels narrower (once).
    void Slide(bool collapse);
    void OnMenuSlide(bool menuShown) override { Slide(menuShown); }

    const std::string& Url() const { return m_url; }
    // Null while the page is hidden.
    CExplorer1* Browser() const { return m_browser; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void PlaceBrowser();

    CExplorer1* m_browser = nullptr;
    bool m_navigated = false;  // the page was asked for: a new browser asks again
    std::string m_url;
    bool m_slid = false;
};

}  // namespace plenk
