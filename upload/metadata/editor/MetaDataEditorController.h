#pragma once
#include "upload/metadata/editor/MetaDataFileArrays.h"
#include "upload/metadata/editor/MetaDataPaneRules.h"

#include <array>
#include <string>

// The logic of a metadata editor without any window: the one-file mode (Next
// and Previous validate and store the file shown), the several-files mode
// (each pane shows the merge of its kind and OK stores it into all of them),
// the error text and the tab captions. The release and order editors differ
// only in their arrays and their four panes' rules.
namespace plenk {

// What the controller asks of its window; without one the controller works
// on its pane values alone (tests).
class MetaDataEditorView {
public:
    virtual ~MetaDataEditorView() = default;
    // Puts the values of a pane into its widgets / reads the user's input back.
    virtual void PresentPane(MetaKind kind, const PaneValues& values) = 0;
    virtual void CollectPane(MetaKind kind, PaneValues& values) = 0;
    // Brings the pane of a kind to the front, moves the focus into it and selects its tab.
    virtual void ShowPane(MetaKind kind) = 0;
    virtual void SetNavigation(bool nextEnabled, bool previousEnabled) = 0;
    // The error box, modal.
    virtual void ShowErrors(const std::string& text) = 0;
};

class MetaDataEditorController {
public:
    // The rules by kind: audio, video, image, document (not owned).
    MetaDataEditorController(MetaDataFileSet& files, std::array<MetaDataPaneRules*, kMetaKindCount> panes);

    void SetView(MetaDataEditorView* view) { m_view = view; }

    // "Audio (%d)", "Video (%d)", "Image (%d)", "Document (%d)".
    std::string TabCaption(MetaKind kind) const;

    // Resets the panes, shows the first kind that has files (audio when
    // none has) and, by mode, the merged selection or the selected file.
    void LoadPanes();
    // A tab click: shows that pane; nothing is stored.
    void OnTabChange(int tabIndex);
    // One-file mode: store the file shown, then move. False when a check
    // failed (the editor stays on the file and the error box was shown).
    bool OnNextItem();
    bool OnPreviousItem();
    // True when the editor may end with OK: every file (one-file mode: the
    // one shown) passed its checks and was stored.
    bool OnOK();

    MetaKind CurrentKind() const { return m_currentKind; }
    int CurrentFile() const { return m_files.CurrentFile; }
    bool NextEnabled() const { return m_nextEnabled; }
    bool PreviousEnabled() const { return m_previousEnabled; }
    const std::string& ErrorText() const { return m_errorText; }

    // The values of a pane as the controller last showed or read them.
    PaneValues& Values(MetaKind kind) { return m_values[Index(kind)]; }
    MetaDataPaneRules& Rules(MetaKind kind) { return *m_panes[Index(kind)]; }

private:
    static int Index(MetaKind kind) { return static_cast<int>(kind); }
    void ShowPane(MetaKind kind);
    void ShowCurrentItem();
    void ShowFile(int file);
    bool MoveBy(int step);
    bool ApplyCurrentItem();
    bool ApplyItem(MetaKind kind, int file);
    bool ApplySelection(MetaKind kind);
    // Shows a pane's values and remembers them as what the user starts from.
    void Present(MetaKind kind);
    // Shows them again without forgetting what was shown first.
    void Refresh(MetaKind kind);
    void Collect(MetaKind kind);
    void SetNavigation(bool next, bool previous);

    MetaDataFileSet& m_files;
    std::array<MetaDataPaneRules*, kMetaKindCount> m_panes;
    std::array<PaneValues, kMetaKindCount> m_values;
    std::array<PaneValues, kMetaKindCount> m_shown;  // as the last Show left them
    MetaDataEditorView* m_view = nullptr;
    MetaKind m_currentKind = MetaKind::Audio;
    std::string m_errorText;
    bool m_nextEnabled = true;
    bool m_previousEnabled = true;
};

}  // namespace plenk
