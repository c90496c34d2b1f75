#pragma once
#include "core/settings/AgentSettings.h"
#include "core/media/CdRipSource.h"
#include "tools/cd/CdTrackSelection.h"

#include <functional>
#include <vector>

class QWidget;

namespace plenk {

// "Add From CD" for the pages that take ripped tracks (release, order,
// scanner): the track choice window, then the rip window, over the drive
// layer. The settings are read when a choice starts.
class CdWindowsRipSource final : public CdRipSource {
public:
    // `libraryFolder`: where the audio library and its plug-ins lie (the
    // program's folder in an installed copy).
    CdWindowsRipSource(std::function<AgentSettings()> settings, QWidget* parent, std::string libraryFolder);

    std::optional<CdChoice> ChooseTracks() override;
    std::optional<std::vector<RippedTrack>> Rip(const CdChoice& choice,
                                                const std::vector<std::string>& targets) override;

private:
    std::function<AgentSettings()> m_settings;
    QWidget* m_parent;
    std::string m_libraryFolder;
    CdTrackSelection m_selection;   // of the last choice
    std::vector<int> m_chosenRows;  // its selected rows, in the choice's track order
};

}  // namespace plenk
