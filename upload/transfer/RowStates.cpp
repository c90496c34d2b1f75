/*
 * Translates a file's state and percent into calls on the window's view. RowStateLookOf picks a
 * look from a table and adapts it to the accelerated window; ApplyRowState passes on only the
 * values that the look sets. ShowRunningPercent moves the bars between those state changes.
 * Nothing is remembered here between calls.
 */
#include "upload/transfer/RowStates.h"

#include "upload/transfer/UploadProgressTexts.h"

#include <iterator>

namespace plenk {

RowStateLook RowStateLookOf(UploadFileState state, RowWindow window)
{
    using L = RowStateLook;
    // By state, as the web window shows them.
    static constexpr RowStateLook kLooks[] = {
        /* Queued */ {"Queued", 0, 0},
        /* Preparing */ {"Preparing...", -1, 0, nullptr, L::Start},
        /* Uploading */ {"Uploading...", 0, 1, nullptr, L::Stop},
        /* Uploaded */ {"Uploaded", 100, 0},
        /* Failed */ {"Failed", 0, -1, nullptr, L::Stop},
        /* Cancelling */ {"Cancelling...", -1, 0, "Cancelling Upload(s)..."},
        /* Cancelled: the row stays as it stands */ {},
        /* Verifying */ {"Verifying Upload...", 0, 0, "Verifying Upload..."},
        /* Finalizing */ {"Finalizing Upload...", 0, 0, "Finalizing Upload..."},
        /* CommitRefused */ {"Failed", 0, -1, nullptr, L::Stop},
        /* Changed */ {kFileChangedRowText, 0, -1, nullptr, L::Stop},
        /* Unconfirmed */ {kFileUnconfirmedRowText, 100, -1, nullptr, L::Stop},
    };
    // The state's number is the index, so the table must keep the order of UploadFileState and
    // grow with it. A number outside it gives an empty look, which changes nothing.
    if (state < 0 || state >= static_cast<int>(std::size(kLooks))) return {};
    RowStateLook look = kLooks[state];
    if (window == RowWindow::Accelerated) {
        // Its Cancel is always offered; its current-file bar follows the row's end.
        look.cancel = -1;
        if (state == kFileUploaded || state == kFileUnconfirmed) look.fileBar = 100;
        if (state == kFileFailed || state == kFileChanged) look.fileBar = 0;
        // The table's entry is empty, so only this window rewrites a cancelled row.
        if (state == kFileCancelled) {
            look.text = "Cancelled";
            look.bar = 0;
        }
    }
    return look;
}

bool ApplyRowState(UploadProgressView& view, UploadFileState state, int row, RowWindow window, int animationTimer,
                   int animationMs)
{
    const RowStateLook look = RowStateLookOf(state, window);
    // A running animation ends before the row's bar is set, and a new one starts only after the
    // rest of the look is shown.
    if (look.animation == RowStateLook::Stop) view.StopTimer(animationTimer);
    if (look.text) view.SetRowText(row, look.text);
    if (look.cancel >= 0) view.EnableCancel(look.cancel == 1);
    if (look.bar >= 0) view.SetRowBar(row, look.bar);
    if (look.tray) view.SetTrayTooltip(look.tray);
    if (look.fileBar >= 0) view.SetFileBar(look.fileBar, CompleteText(look.fileBar));
    if (look.animation == RowStateLook::Start) view.StartTimer(animationTimer, animationMs);
    return look.animation == RowStateLook::Start;
}

bool ShowRunningPercent(UploadProgressView& view, int percent, int index, int count,
                        const std::function<void(double)>& timeLeft)
{
    if (percent < 1 || percent > 98) return false;
    view.SetFileBar(percent, CompleteText(percent));
    const int overall = OverallPercent(index, percent, count);
    view.SetOverallBar(overall, CompleteText(overall));
    const double step = 100.0 / count;
    // Each file counts as an equal share, whatever its size: file index 1 of 4 at 50 percent gives
    // 25 + 50 * 25 / 100 = 37.5.
    timeLeft(count == 1 ? percent : index * step + percent * step / 100.0);
    view.SetTrayTooltip(TrayUploadingText(overall, index, count));
    return true;
}

}  // namespace plenk
