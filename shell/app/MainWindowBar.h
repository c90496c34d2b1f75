#pragma once
class QRect;
class QWidget;

namespace plenk {

class CPlenkCBitmapButton;

// The main window's bar buttons (ids of `CPlenkAgentDlg`), children of the
// window: the menu toggle, help, home, web-site and error-report buttons,
// and the page's action button with its neighbour.
class MainWindowBar final {
public:
    explicit MainWindowBar(QWidget& window);
    MainWindowBar(const MainWindowBar&) = delete;
    MainWindowBar& operator=(const MainWindowBar&) = delete;

    CPlenkCBitmapButton* Button(int id) const;
    // The menu toggle, help, home and web site.
    void SetEnabled(bool enabled);
    // The action button of the page shown; none for a page without one.
    void ShowPageAction(int pageCode);

private:
    CPlenkCBitmapButton* Make(int id, int normal, int pressed, int disabled, const QRect& place);

    QWidget& m_window;
};

}  // namespace plenk
