#pragma once
#include "core/media/CdRipSource.h"
#include "upload/files/UploadPageModel.h"

#include <optional>
#include <string>
#include <vector>

namespace plenk {

// Without a CD drive layer: there is no disc to choose from.
class NoCdDrive final : public CdRipSource {
public:
    std::optional<CdChoice> ChooseTracks() override;
    std::optional<std::vector<RippedTrack>> Rip(const CdChoice&, const std::vector<std::string>&) override
    {
        return std::nullopt;
    }
};

// The record of a ripped track for each page; `guid` names the ripped file.
std::vector<std::string> ReleaseCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid);
std::vector<std::string> OrderCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid);

// A release edit's text after a rip: the disc's text while the edit is empty
// or already holds it, "Various" once two discs differ.
std::string DiscText(const std::string& current, const std::string& discText);

}  // namespace plenk
