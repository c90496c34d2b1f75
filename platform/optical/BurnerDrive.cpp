/*
 * Works a real optical drive through two libraries: libburn lists drives and handles the tray,
 * speeds, disc status and writing, while libcdio reads the table of contents and the audio. Each
 * libburn operation of BurnerDrive takes the drive with a GrabbedDrive on its own stack and gives
 * it back on return, so no grab outlives a call and the methods share only the device address. The
 * libcdio operations open the device by that address without a grab.
 */
#include "platform/optical/BurnerDrive.h"

#include "platform/optical/AudioDiscJob.h"
#include "platform/optical/CdioDisc.h"

#include <chrono>
#include <cstdlib>
#include <libburn/libburn.h>
#include <thread>

namespace plenk::platform {

using namespace burn;

namespace {

constexpr int kProfileCdR = 0x09;
constexpr int kProfileCdRw = 0x0a;

// The drive grabbed for one operation, released (tray as it is) at scope end.
class GrabbedDrive {
public:
    // libburn wants a writable char pointer, hence the copy of the address. A failed grab leaves
    // m_info null, so get() returns null and each caller must test it before using the drive.
    GrabbedDrive(const std::string& device, bool load)
    {
        std::string address = device;
        if (burn_drive_scan_and_grab(&m_info, address.data(), load ? 1 : 0) != 1) m_info = nullptr;
    }
    ~GrabbedDrive()
    {
        if (!m_info) return;
        // The drive pointer lives in the info list, so the release has to come before the list is
        // freed.
        burn_drive_release(m_info[0].drive, m_eject ? 1 : 0);
        burn_drive_info_free(m_info);
    }
    GrabbedDrive(const GrabbedDrive&) = delete;
    GrabbedDrive& operator=(const GrabbedDrive&) = delete;

    burn_drive* get() const { return m_info ? m_info[0].drive : nullptr; }
    // Only sets a mark; the tray moves when the destructor releases the drive.
    void EjectOnRelease() { m_eject = true; }

private:
    burn_drive_info* m_info = nullptr;
    bool m_eject = false;
};

std::array<bool, 10> MediaFormats(const burn_drive_info& info)
{
    // The flags go by position. ImageDrive fills the same array by MediaFormat index, so this
    // order has to match that enum.
    return {bool(info.read_dvdram), bool(info.read_dvdr),     bool(info.read_dvdrom), bool(info.read_cdr),
            bool(info.read_cdrw),   bool(info.write_dvdram),  bool(info.write_dvdr),  bool(info.write_cdr),
            bool(info.write_cdrw),  bool(info.write_simulate)};
}

}  // namespace

std::vector<DriveIdentity> ScanBurnerDrives()
{
    std::vector<DriveIdentity> drives;
    burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    // burn_drive_scan returns 0 while the scan is still running, so it is polled until it reports
    // success (positive) or failure (negative). A failure yields an empty list.
    int scanned = 0;
    while ((scanned = burn_drive_scan(&infos, &count)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (scanned < 0) return drives;
    for (unsigned int i = 0; i < count; ++i) {
        char address[BURN_DRIVE_ADR_LEN] = {};
        // A drive without an address is left out, since BurnerDrive can reach its drive only by
        // address.
        if (burn_drive_d_get_adr(infos[i].drive, address) <= 0) continue;
        drives.push_back({infos[i].vendor, infos[i].product, infos[i].revision, address, MediaFormats(infos[i])});
    }
    burn_drive_info_free(infos);
    return drives;
}

int BurnerDrive::ReadSpeed()
{
    // Grabbed without load, so asking for the speed does not pull in an open tray. A drive that
    // cannot be grabbed reports 0.
    GrabbedDrive drive(m_identity.device, false);
    return drive.get() ? burn_drive_get_read_speed(drive.get()) : 0;
}

int BurnerDrive::WriteSpeed()
{
    GrabbedDrive drive(m_identity.device, false);
    return drive.get() ? burn_drive_get_write_speed(drive.get()) : 0;
}

bool BurnerDrive::Eject(std::string& error)
{
    GrabbedDrive drive(m_identity.device, false);
    if (!drive.get()) {
        error = "cannot open " + m_identity.device;
        return false;
    }
    // The guard ejects while it is destroyed on return, so true means that the drive was grabbed
    // and the eject requested.
    drive.EjectOnRelease();
    return true;
}

bool BurnerDrive::Load(std::string& error)
{
    GrabbedDrive drive(m_identity.device, true);  // grabbing with load closes the tray
    if (!drive.get()) error = "cannot open " + m_identity.device;
    return drive.get() != nullptr;
}

bool BurnerDrive::ReadDiscStatus(DiscStatus& status, std::string& error)
{
    GrabbedDrive drive(m_identity.device, false);
    if (!drive.get()) {
        error = "cannot open " + m_identity.device;
        return false;
    }
    status = {};
    const burn_disc_status state = burn_disc_get_status(drive.get());
    // No usable disc is an answer, not an error: the call succeeds and the status keeps its
    // default values.
    if (state == BURN_DISC_EMPTY || state == BURN_DISC_UNREADY) return true;
    int profile = 0;
    char name[80] = {};
    burn_disc_get_profile(drive.get(), &profile, name);
    if (profile != kProfileCdR && profile != kProfileCdRw) {
        status.kind = DiscKind::OtherMedia;
        return true;
    }
    status.kind = DiscKind::WritableCd;
    status.blank = state == BURN_DISC_BLANK;
    // libburn gives the space in bytes and the status counts blocks of 2048: 737280000 bytes
    // become 360000 blocks. A CD that is not blank reports 0, even if it could still be appended
    // to.
    status.freeBlocks = status.blank ? burn_disc_available_space(drive.get(), nullptr) / 2048 : 0;
    return true;
}

bool BurnerDrive::ReadToc(std::vector<TocEntry>& toc, std::string& error)
{
    CdioHandle cdio = OpenCdio(m_identity.device, error);
    return cdio && ReadCdioToc(cdio.get(), toc, error);
}

bool BurnerDrive::GrabTrack(int number, const SectorSink& sink, const std::atomic<bool>& cancel,
                            const DriveProgress& progress, std::string& error)
{
    CdioHandle cdio = OpenCdio(m_identity.device, error);
    return cdio && GrabCdioTrack(cdio.get(), number, sink, cancel, progress, error);
}

bool BurnerDrive::WriteDiscAtOnce(const AudioDiscJob& job, const std::atomic<bool>& cancel,
                                  const DriveProgress& progress, bool& cancelled, std::string& error)
{
    cancelled = false;
    // Grabbing with load closes an open tray first.
    GrabbedDrive drive(m_identity.device, true);
    if (!drive.get()) {
        error = "cannot open " + m_identity.device;
        return false;
    }
    burn_write_opts* options = burn_write_opts_new(drive.get());
    burn_write_opts_set_write_type(options, BURN_WRITE_SAO, BURN_BLOCK_SAO);
    burn_write_opts_set_underrun_proof(options, 1);
    burn_write_opts_set_perform_opc(options, 1);
    burn_drive_set_speed(drive.get(), 0, 0);  // the highest speeds
    char reasons[BURN_REASONS_LEN] = {};
    // Checked once all options are set and before the laser starts: a job that does not suit the
    // drive or the disc ends here with libburn's reasons and the disc untouched.
    if (burn_precheck_write(options, job.Disc(), reasons, 0) <= 0) {
        burn_write_opts_free(options);
        error = std::string("the drive refuses the job: ") + reasons;
        return false;
    }
    burn_disc_write(options, job.Disc());
    burn_write_opts_free(options);
    burn_progress state{};
    bool cancelSent = false;
    // burn_disc_write returns at once and libburn writes in the background. The loop must last
    // until the drive is idle, also after a cancel, because the guard may not release a busy
    // drive.
    while (burn_drive_get_status(drive.get(), &state) != BURN_DRIVE_IDLE) {
        // The cancel is sent to libburn once, however many rounds the drive needs to stop.
        if (cancel.load() && !cancelSent) {
            burn_drive_cancel(drive.get());
            cancelSent = cancelled = true;
        }
        if (progress && state.sectors > 0) progress(state.sectors, state.sector);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // A cancel returns false with error left as it was; callers tell it from a failure by the
    // cancelled flag.
    if (cancelled) return false;
    if (!burn_drive_wrote_well(drive.get())) {
        error = "the drive reported a failed write";
        return false;
    }
    return true;
}

}  // namespace plenk::platform
