#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "upload/metadata/editor/MetaDataEditorController.h"

#include <array>

class QTabBar;

namespace plenk {

class CPlenkCBitmapButton;
class MetaDataPaneWidget;

// The modal "Info" window both metadata editors share (template 166): four
// tabs with their file counts, the pane area, Help, Previous, Next, Cancel
// and OK. A concrete editor owns its arrays, its four pane rules and panes
// and the controller, and hands them over with Attach() before it runs.
// OK and Enter end with QDialog::Accepted only when the controller stored
// everything; Cancel, Escape and the close box end with 0 and store nothing.
class MetaDataEditorFrame : public CDialogSK, public PlenkBkgroundClr, public MetaDataEditorView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 166;
    static constexpr int kTabs = 1083;
    static constexpr int kPaneFrame = 1037;
    static constexpr int kHelp = 1055;
    static constexpr int kCancel = 1056;
    static constexpr int kOk = 1;  // IDOK
    static constexpr int kNext = 1307;
    static constexpr int kPrevious = 1282;
    static constexpr int kHelpPage = 3;

    explicit MetaDataEditorFrame(QWidget* parent = nullptr);

    CPlenkCBitmapButton* Button(int id) const;
    QTabBar* Tabs() const { return m_tabs; }
    MetaDataPaneWidget* Pane(MetaKind kind) const { return m_panes[static_cast<int>(kind)]; }
    MetaDataPaneWidget* ShownPane() const { return m_shownPane; }
    MetaDataEditorController& Controller() const { return *m_controller; }

    void OnOK();
    void OnCancelButton();
    void OnHelp();
    void OnNextItem();
    void OnPreviousItem();

    // MetaDataEditorView.
    void PresentPane(MetaKind kind, const PaneValues& values) override;
    void CollectPane(MetaKind kind, PaneValues& values) override;
    void ShowPane(MetaKind kind) override;
    void SetNavigation(bool nextEnabled, bool previousEnabled) override;
    void ShowErrors(const std::string& text) override;

protected:
    // Panes are created as children of the frame; the controller's view
    // becomes the frame. Called by the concrete editor's constructor.
    void Attach(MetaDataEditorController& controller, std::array<MetaDataPaneWidget*, kMetaKindCount> panes,
                const MetaDataFileSet& files);
    void OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPlenkCBitmapButton* MakeButton(int id, int x, int width, const char* caption);
    void OnTabChange(int index);

    QTabBar* m_tabs;
    QWidget* m_paneFrame;
    std::array<CPlenkCBitmapButton*, 5> m_buttons{};
    std::array<MetaDataPaneWidget*, kMetaKindCount> m_panes{};
    MetaDataPaneWidget* m_shownPane = nullptr;
    MetaDataEditorController* m_controller = nullptr;
    const MetaDataFileSet* m_files = nullptr;
    bool m_changingTab = false;
};

}  // namespace plenk
