#pragma once
// A CD-R in a file: a cue sheet and its bin, read through libcdio's BIN/CUE
// driver exactly as a drive is. A missing or empty cue is a blank 80-minute
// CD-R; a burn writes "<cue stem>.bin" and the cue beside it.
#include "platform/optical/OpticalDrive.h"

namespace plenk::platform {

class ImageDrive final : public OpticalDrive {
public:
    explicit ImageDrive(std::string cuePath);

    const DriveIdentity& Identity() const override { return m_identity; }
    bool IsImage() const override { return true; }
    int ReadSpeed() override { return 0; }
    int WriteSpeed() override { return 0; }
    bool Eject(std::string&) override { return true; }
    bool Load(std::string&) override { return true; }
    bool ReadDiscStatus(DiscStatus& status, std::string& error) override;
    bool ReadToc(std::vector<TocEntry>& toc, std::string& error) override;
    bool GrabTrack(int number, const SectorSink& sink, const std::atomic<bool>& cancel, const DriveProgress& progress,
                   std::string& error) override;
    bool WriteDiscAtOnce(const AudioDiscJob& job, const std::atomic<bool>& cancel, const DriveProgress& progress,
                         bool& cancelled, std::string& error) override;

private:
    bool IsBlank() const;
    // Opens the cue after checking that its bin holds every sector it names.
    bool CheckImage(std::string& error) const;

    DriveIdentity m_identity;
};

}  // namespace plenk::platform
