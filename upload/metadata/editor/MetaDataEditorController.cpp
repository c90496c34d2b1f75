/*
 * Moves pane values in a loop: the rules fill them from the records, the view shows them and reads
 * them back, the rules check them and store them. Present keeps a snapshot of what was shown, and
 * each store gets it beside the collected values so that it can tell what changed. One-file mode
 * works on the current file; otherwise each kind is treated as one merged selection. LoadPanes has
 * to come before navigation or OK, because it fills both the values and the snapshots. Without a
 * view those steps run on the stored values alone.
 */
#include "upload/metadata/editor/MetaDataEditorController.h"

#include "upload/metadata/editor/MetaDataText.h"

namespace plenk {

namespace {
// Entry i is the kind whose value is i, so a tab index can be used here unchanged. The order also
// decides which kind LoadPanes opens first.
constexpr MetaKind kKinds[kMetaKindCount] = {MetaKind::Audio, MetaKind::Video, MetaKind::Image, MetaKind::Document};
}

MetaDataEditorController::MetaDataEditorController(MetaDataFileSet& files,
                                                   std::array<MetaDataPaneRules*, kMetaKindCount> panes)
    : m_files(files), m_panes(panes)
{
}

std::string MetaDataEditorController::TabCaption(MetaKind kind) const
{
    // Indexed by the kind's value, so MetaKind::None (-1) must not be passed in.
    static const char* const names[kMetaKindCount] = {"Audio", "Video", "Image", "Document"};
    return std::string(names[Index(kind)]) + " (" + std::to_string(m_files.CountOf(kind)) + ")";
}

void MetaDataEditorController::LoadPanes()
{
    for (MetaKind kind : kKinds) {
        // The reset sizes the values to the pane's layout, so it has to come before anything is
        // shown in them.
        Rules(kind).ResetFields(Values(kind));
        Present(kind);
    }
    MetaKind first = MetaKind::Audio;
    for (MetaKind kind : kKinds)
        if (m_files.CountOf(kind) > 0) {
            first = kind;
            break;
        }
    ShowPane(first);
    if (!m_files.OneFileMode) {
        SetNavigation(false, false);
        for (MetaKind kind : kKinds) {
            Rules(kind).ShowSelection(m_files.FilesOf(kind), Values(kind));
            Present(kind);
        }
        return;
    }
    // The list row serves as the file index, which holds as long as the files were loaded from row
    // 0 without gaps.
    m_files.CurrentFile = m_files.SelectedRow;
    ShowCurrentItem();
}

void MetaDataEditorController::OnTabChange(int tabIndex)
{
    if (tabIndex >= 0 && tabIndex < kMetaKindCount) ShowPane(kKinds[tabIndex]);
}

bool MetaDataEditorController::OnNextItem() { return MoveBy(1); }
bool MetaDataEditorController::OnPreviousItem() { return MoveBy(-1); }

bool MetaDataEditorController::OnOK()
{
    if (m_files.OneFileMode) return ApplyCurrentItem();
    m_errorText = kErrorsHeading;
    bool stored = true;
    // Every kind runs, so one box lists the problems of all of them; kinds
    // that passed are stored even when another failed.
    for (MetaKind kind : kKinds)
        if (m_files.CountOf(kind) > 0 && !ApplySelection(kind)) stored = false;
    if (!stored && m_view) m_view->ShowErrors(m_errorText);
    return stored;
}

void MetaDataEditorController::ShowPane(MetaKind kind)
{
    m_currentKind = kind;
    if (m_view) m_view->ShowPane(kind);
}

void MetaDataEditorController::ShowCurrentItem()
{
    const int file = m_files.CurrentFile;
    SetNavigation(file + 1 < m_files.FileCount, file > 0);
    ShowFile(file);
}

void MetaDataEditorController::ShowFile(int file)
{
    const MetaKind kind = m_files.KindOf(file);
    if (kind == MetaKind::None) return;  // a file of no known kind leaves the panes as they are
    Rules(kind).ShowItem(file, Values(kind));
    Present(kind);
    ShowPane(kind);
}

bool MetaDataEditorController::MoveBy(int step)
{
    if (!m_files.OneFileMode) return false;
    const int target = m_files.CurrentFile + step;
    // The range is tested before anything is stored: with 3 files, Next on file 2 gives target 3
    // and returns false without checking or storing that file.
    if (target < 0 || target >= m_files.FileCount) return false;
    // CurrentFile changes only after the store succeeded, so a failed check keeps the editor on
    // the file with the user's input.
    if (!ApplyCurrentItem()) return false;
    m_files.CurrentFile = target;
    ShowFile(target);
    SetNavigation(target + 1 < m_files.FileCount, target > 0);
    return true;
}

bool MetaDataEditorController::ApplyCurrentItem()
{
    // Checks append to this text, so each attempt starts again from the heading; otherwise lines
    // of an earlier attempt would show up again.
    m_errorText = kErrorsHeading;
    const int file = m_files.CurrentFile;
    const MetaKind kind = m_files.KindOf(file);
    if (kind == MetaKind::None) return true;  // nothing to store
    if (ApplyItem(kind, file)) return true;
    if (m_view) m_view->ShowErrors(m_errorText);
    return false;
}

bool MetaDataEditorController::ApplyItem(MetaKind kind, int file)
{
    Collect(kind);
    const bool passed = Rules(kind).Check(Values(kind), false, m_errorText);
    // Refresh and not Present: Present would overwrite the snapshot with the user's input, and the
    // store below would then see no difference.
    Refresh(kind);  // checks may show or hide markers
    if (!passed) return false;
    Rules(kind).StoreItem(Values(kind), m_shown[Index(kind)], file);
    return true;
}

bool MetaDataEditorController::ApplySelection(MetaKind kind)
{
    Collect(kind);
    const bool passed = Rules(kind).Check(Values(kind), true, m_errorText);
    Refresh(kind);
    if (!passed) return false;
    Rules(kind).StoreSelection(Values(kind), m_shown[Index(kind)], m_files.FilesOf(kind));
    return true;
}

void MetaDataEditorController::Present(MetaKind kind)
{
    m_shown[Index(kind)] = Values(kind);
    if (m_view) m_view->PresentPane(kind, Values(kind));
}

void MetaDataEditorController::Refresh(MetaKind kind)
{
    if (m_view) m_view->PresentPane(kind, Values(kind));
}

void MetaDataEditorController::Collect(MetaKind kind)
{
    if (m_view) m_view->CollectPane(kind, Values(kind));
}

void MetaDataEditorController::SetNavigation(bool next, bool previous)
{
    m_nextEnabled = next;
    m_previousEnabled = previous;
    if (m_view) m_view->SetNavigation(next, previous);
}

}  // namespace plenk
