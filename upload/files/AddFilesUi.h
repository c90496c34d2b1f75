#pragma once
#include "core/media/MediaFileProperties.h"

#include <string>
#include <vector>

namespace plenk {

struct AgentSettings;

// What the add-files worker asks of its page. The Qt page answers each call
// on its GUI thread (queued calls; the questions block the worker until the
// user has answered), so the worker never touches a widget.
class AddFilesUi {
public:
    virtual ~AddFilesUi() = default;

    // A message box; true when it ended with OK or YES.
    virtual bool Ask(const std::string& text, int buttons, int icon) = 0;
    // The import pop-up's text, shown; and hidden again.
    virtual void ShowImportText(const std::string& text) = 0;
    virtual void HideImport() = 0;
    virtual int RowCount() = 0;
    // Appends a complete record and updates the total.
    virtual void AppendRow(std::vector<std::string> texts) = 0;
    // The list is full: the maximum notice shows and the add buttons go off.
    virtual void StopAdding() = 0;
    // End of a batch: the current row marked, the row buttons set, the pop-up hidden.
    virtual void FinishBatch() = 0;
};

// The quality check of an added video, with the batch's settings; false refuses the file.
class VideoQualityCheck {
public:
    virtual ~VideoQualityCheck() = default;
    virtual bool Accept(const std::string& path, const VideoFileProperties& properties,
                        const AgentSettings& settings) = 0;
};

}  // namespace plenk
