#pragma once
#include "upload/transfer/UploadProgressView.h"
#include "upload/transfer/UploadTypes.h"

#include <functional>

namespace plenk {

// What both transfer windows show of their files.

// The two transfer windows whose rows show `UploadFileState`s.
enum class RowWindow { Web, Accelerated };

// The row text of a file that is no longer the regular file of the size listed.
inline constexpr char kFileChangedRowText[] = "Failed: the file changed since it was added";
// The row text of a file whose commit went out unanswered.
inline constexpr char kFileUnconfirmedRowText[] = "Possibly uploaded: not confirmed";

// How a row looks in one state. Each value left at its default stays as it is.
struct RowStateLook {
    enum Animation { Keep, Start, Stop };
    const char* text = nullptr;
    int bar = -1;                 // the row's bar
    int cancel = -1;              // the web window's Cancel button: 0 off, 1 on
    const char* tray = nullptr;   // the tray tooltip
    Animation animation = Keep;   // the timer that moves a Preparing row's bar
    int fileBar = -1;             // the current-file bar, with "%d%% Complete"
};

RowStateLook RowStateLookOf(UploadFileState state, RowWindow window);

// Shows `state` on `row`; the row animation runs on timer `animationTimer`
// every `animationMs`. True when the animation (re)started.
bool ApplyRowState(UploadProgressView& view, UploadFileState state, int row, RowWindow window, int animationTimer,
                   int animationMs);

// The running file `index` of `count` at `percent`: its bar, the overall bar
// and the tray; `timeLeft` gets the percent of the whole upload done. Only
// 1 to 98 shows (the file's end shows 100); false for any other percent.
bool ShowRunningPercent(UploadProgressView& view, int percent, int index, int count,
                        const std::function<void(double)>& timeLeft);

}  // namespace plenk
