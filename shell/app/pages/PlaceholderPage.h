#pragma once
#include "shell/widgets/MainWindowPage.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <string>

class QLabel;

namespace plenk {

// A page of the main window whose own workflow is not part of this build
// yet: it keeps the calls and marks the main window uses, and shows its name.
class PlaceholderPage : public CDialogSK, public PlenkBkgroundClr, public MainWindowPage {
    Q_OBJECT
public:
    PlaceholderPage(int templateId, const char* title, QWidget* parent);

    void OnMenuSlide(bool menuShown) override { SetMenuCollapsed(!menuShown); }
    bool MenuCollapsed() const { return m_menuCollapsed; }
    QString Title() const;

protected:
    void SetMenuCollapsed(bool collapsed) { m_menuCollapsed = collapsed; }
    // The page's messages, with the button set OK and the given icon.
    void Tell(const std::string& text, int iconKind);

private:
    QLabel* m_title;
    bool m_menuCollapsed = false;
};

}  // namespace plenk
