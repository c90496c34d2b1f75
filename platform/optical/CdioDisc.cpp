/*
 * Reads discs through libcdio, with the same code for a device and a cue image. OpenCdio picks the
 * driver from the path and returns an owning handle; ReadCdioToc and GrabCdioTrack borrow the raw
 * pointer, so the caller's handle must outlive both calls. Grabbing passes each sector through
 * paranoia, turns it into little-endian bytes and gives it to the sink before the next one is
 * read.
 */
#include "platform/optical/CdioDisc.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

namespace plenk::platform {

void CdioCloser::operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }

CdioHandle OpenCdio(const std::string& source, std::string& error)
{
    // Decided by the last four characters alone and case-sensitive: "/tmp/a.cue" opens as a cue
    // sheet, "/dev/sr0" as a device.
    const bool cue = source.size() > 4 && source.compare(source.size() - 4, 4, ".cue") == 0;
    CdIo_t* cdio = cue ? cdio_open_cue(source.c_str()) : cdio_open(source.c_str(), DRIVER_DEVICE);
    if (!cdio) error = "cannot open " + source;
    return CdioHandle(cdio);
}

bool ReadCdioToc(CdIo_t* cdio, std::vector<TocEntry>& toc, std::string& error)
{
    toc.clear();
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        error = "no table of contents";
        return false;
    }
    for (track_t i = 0; i < count; ++i) {
        const track_t track = first + i;
        const lsn_t start = cdio_get_track_lsn(cdio, track);
        // A track ends where the next one starts, and the last one at the lead-out, so end is
        // exclusive. Starts 0 and 15000 with the lead-out at 40000 give 0 to 15000 and 15000 to
        // 40000.
        const lsn_t end = cdio_get_track_lsn(cdio, i + 1 == count ? CDIO_CDROM_LEADOUT_TRACK : track + 1);
        if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN || end < start) {
            error = "unreadable track " + std::to_string(track);
            return false;
        }
        toc.push_back({track, start, end, cdio_get_track_format(cdio, track) == TRACK_FORMAT_AUDIO});
    }
    return true;
}

namespace {

struct CddaCloser {
    // The CdIo_t belongs to the caller's CdioHandle; the plain close call would destroy it too,
    // and the handle would then free it a second time.
    void operator()(cdrom_drive_t* d) const { cdio_cddap_close_no_free_cdio(d); }
};
struct ParanoiaFree {
    void operator()(cdrom_paranoia_t* p) const { cdio_paranoia_free(p); }
};

constexpr int kMaxRetries = 20;

}  // namespace

bool GrabCdioTrack(CdIo_t* cdio, int number, const SectorSink& sink, const std::atomic<bool>& cancel,
                   const DriveProgress& progress, std::string& error)
{
    char* message = nullptr;
    std::unique_ptr<cdrom_drive_t, CddaCloser> drive(cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, &message));
    cdio_free(message);
    if (!drive || cdio_cddap_open(drive.get()) != 0) {
        error = "cannot open the disc for audio reading";
        return false;
    }
    const lsn_t first = cdio_cddap_track_firstsector(drive.get(), number);
    const lsn_t last = cdio_cddap_track_lastsector(drive.get(), number);
    if (first < 0 || last < first || !cdio_cddap_track_audiop(drive.get(), number)) {
        error = "track " + std::to_string(number) + " is not an audio track";
        return false;
    }
    // Declared after drive so that it is destroyed first: paranoia reads through the drive until
    // it is freed.
    std::unique_ptr<cdrom_paranoia_t, ParanoiaFree> paranoia(cdio_paranoia_init(drive.get()));
    // FULL contains the NEVERSKIP bit and the XOR clears it, so a bad spot is given up after
    // kMaxRetries instead of being retried without end.
    cdio_paranoia_modeset(paranoia.get(), PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    cdio_paranoia_seek(paranoia.get(), first, SEEK_SET);
    // Both sector numbers are inclusive: 0 to 299 makes 300 sectors.
    const std::int64_t total = std::int64_t(last - first + 1);
    // paranoia hands out host-order samples; the WAV wants little-endian.
    std::vector<std::uint8_t> sector(kCdSectorBytes);
    for (std::int64_t done = 0; done < total; ++done) {
        if (cancel.load()) {
            error = "cancelled";
            return false;
        }
        // The samples stay in paranoia's own buffer, which the next read may reuse, so they are
        // copied out in this round.
        const std::int16_t* samples = cdio_paranoia_read_limited(paranoia.get(), nullptr, kMaxRetries);
        if (!samples) {
            error = "read error at sector " + std::to_string(first + done);
            return false;
        }
        for (int i = 0; i < kCdSectorBytes / 2; ++i) {
            // Shifting an unsigned value gives the same bytes on any host: 0x1234 is stored as 34
            // 12, and -2 as FE FF.
            const auto value = static_cast<std::uint16_t>(samples[i]);
            sector[2 * i] = std::uint8_t(value & 0xff);
            sector[2 * i + 1] = std::uint8_t(value >> 8);
        }
        if (!sink(sector.data(), sector.size())) {
            error = "the grabbed audio could not be stored";
            return false;
        }
        if (progress) progress(total, done + 1);
    }
    return true;
}

}  // namespace plenk::platform
