#pragma once
// A real optical drive: libburn grabs it for the tray, the blank check and
// the Disc-At-Once write; libcdio opens its device for TOC and grabbing.
#include "platform/optical/OpticalDrive.h"

namespace plenk::platform {

class BurnerDrive final : public OpticalDrive {
public:
    explicit BurnerDrive(DriveIdentity identity) : m_identity(std::move(identity)) {}

    const DriveIdentity& Identity() const override { return m_identity; }
    bool IsImage() const override { return false; }
    int ReadSpeed() override;
    int WriteSpeed() override;
    bool Eject(std::string& error) override;
    bool Load(std::string& error) override;
    bool ReadDiscStatus(DiscStatus& status, std::string& error) override;
    bool ReadToc(std::vector<TocEntry>& toc, std::string& error) override;
    bool GrabTrack(int number, const SectorSink& sink, const std::atomic<bool>& cancel, const DriveProgress& progress,
                   std::string& error) override;
    bool WriteDiscAtOnce(const AudioDiscJob& job, const std::atomic<bool>& cancel, const DriveProgress& progress,
                         bool& cancelled, std::string& error) override;

private:
    DriveIdentity m_identity;
};

// The drives libburn finds (MMC drives only), each with its media-format flags.
std::vector<DriveIdentity> ScanBurnerDrives();

}  // namespace plenk::platform
