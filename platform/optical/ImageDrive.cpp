/*
 * Plays an optical drive with a cue file and a bin beside it, the cue path serving as the device
 * name. A missing or empty cue is a blank disc, and a finished write makes it a full one. Reading
 * first checks the files the cue names and then goes through the same libcdio code as a real
 * drive. Writing builds the bin under a temporary name, renames it and adds the cue last, so a
 * failed or cancelled burn leaves the disc blank.
 */
#include "platform/optical/ImageDrive.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/PathNames.h"
#include "platform/fs/TempFile.h"
#include "platform/optical/AudioDiscJob.h"
#include "platform/optical/CdioDisc.h"
#include "platform/optical/CueSheet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::platform {

namespace {

std::string BinPathFor(const std::string& cuePath)
{
    // Replaces the last four characters, whatever they are: "/x/disc.cue" becomes "/x/disc.bin". A
    // path of four characters or fewer just gets ".bin" added.
    const std::string stem = cuePath.size() > 4 ? cuePath.substr(0, cuePath.size() - 4) : cuePath;
    return stem + ".bin";
}

// Appends one PCM file to the open bin, sector by sector.
bool CopyTrack(const std::string& pcmPath, int out, const std::atomic<bool>& cancel, std::int64_t& done,
               std::int64_t total, const DriveProgress& progress, bool& cancelled, std::string& error)
{
    struct stat found {};
    const int in = OpenRegularFile(pcmPath, O_RDONLY, found);
    if (in < 0) {
        // Kept at once, because building the message may change errno.
        const int why = errno;
        error = "cannot read " + pcmPath + ": " + WhyNotOpened(pcmPath, why);
        return false;
    }
    // Room for 75 sectors, one second of audio, which is also how often a cancel is looked at and
    // progress reported.
    std::vector<std::uint8_t> buffer(std::size_t(kCdSectorBytes) * 75);
    bool ok = true;
    while (ok) {
        if (cancel.load()) {
            // A cancel sets only the flag and no error text; WriteDiscAtOnce relies on that when
            // it picks its message.
            cancelled = true;
            ok = false;
            break;
        }
        const ssize_t n = ReadSome(in, buffer.data(), buffer.size());
        if (n < 0) {
            error = "cannot read " + pcmPath + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (!WriteAll(out, buffer.data(), std::size_t(n))) {
            error = std::string("cannot write the image: ") + std::strerror(errno);
            ok = false;
        } else {
            // done belongs to the caller and runs on over all tracks, so progress covers the whole
            // disc instead of starting again with each track.
            done += n / kCdSectorBytes;
            if (progress) progress(total, done);
        }
    }
    ::close(in);
    return ok;
}

}  // namespace

ImageDrive::ImageDrive(std::string cuePath)
{
    m_identity.vendor = "PLENK";
    m_identity.product = "Image Drive";
    m_identity.revision = "1.0";
    m_identity.device = std::move(cuePath);
    for (MediaFormat format : {ReadsCdR, ReadsCdRw, WritesCdR, WritesCdRw}) m_identity.mediaFormats[format] = true;
}

bool ImageDrive::IsBlank() const
{
    struct stat info {};
    // Only the cue decides; a bin left without one does not count. A path that exists but is no
    // regular file, such as a folder, is not blank.
    return ::stat(m_identity.device.c_str(), &info) != 0 || (S_ISREG(info.st_mode) && info.st_size == 0);
}

bool ImageDrive::ReadDiscStatus(DiscStatus& status, std::string& error)
{
    status.kind = DiscKind::WritableCd;
    status.blank = IsBlank();
    // As with a real drive, a written disc has no free blocks: an image takes one burn.
    status.freeBlocks = status.blank ? kBlankCdrFreeBlocks : 0;
    return true;
}

bool ImageDrive::CheckImage(std::string& error) const
{
    // Tested first so that an empty drive is reported as a blank disc and not as an unreadable
    // cue.
    if (IsBlank()) {
        error = "blank disc";
        return false;
    }
    std::vector<CueFile> files;
    if (!ListCueFiles(m_identity.device, files, error)) return false;
    for (const CueFile& file : files) {
        struct stat info {};
        if (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            error = "the image names a missing file: " + file.path;
            return false;
        }
        // Positions count from 0, so an INDEX at sector 15015 needs at least 15016 sectors; a file
        // of exactly 15015 is refused. A size that is not a whole number of sectors is refused as
        // well.
        if (info.st_size % kCdSectorBytes != 0 || info.st_size / kCdSectorBytes <= file.lastIndexSector) {
            error = "the image file is short: " + file.path;
            return false;
        }
    }
    return true;
}

bool ImageDrive::ReadToc(std::vector<TocEntry>& toc, std::string& error)
{
    if (!CheckImage(error)) return false;
    CdioHandle cdio = OpenCdio(m_identity.device, error);
    return cdio && ReadCdioToc(cdio.get(), toc, error);
}

bool ImageDrive::GrabTrack(int number, const SectorSink& sink, const std::atomic<bool>& cancel,
                           const DriveProgress& progress, std::string& error)
{
    // Repeated on each read, since the files can change between two calls.
    if (!CheckImage(error)) return false;
    CdioHandle cdio = OpenCdio(m_identity.device, error);
    return cdio && GrabCdioTrack(cdio.get(), number, sink, cancel, progress, error);
}

bool ImageDrive::WriteDiscAtOnce(const AudioDiscJob& job, const std::atomic<bool>& cancel,
                                 const DriveProgress& progress, bool& cancelled, std::string& error)
{
    cancelled = false;
    if (!IsBlank()) {
        error = "the disc is not blank";
        return false;
    }
    const std::string binPath = BinPathFor(m_identity.device);
    std::string binTemp;
    // Made in the bin's own folder because rename cannot cross file systems.
    const int out = CreateTempBeside(binPath, binTemp);
    if (out < 0) {
        error = "cannot create the image beside " + binPath + ": " + std::strerror(errno);
        return false;
    }
    const std::int64_t total = job.TotalSectors();
    std::int64_t done = 0;
    bool ok = true;
    for (const BurnTrack& track : job.Tracks()) {
        ok = CopyTrack(track.pcmPath, out, cancel, done, total, progress, cancelled, error);
        if (!ok) break;
    }
    // Flushed to disk before the rename, so that the final name does not come to stand for data
    // not yet written.
    if (ok && (::fchmod(out, 0644) != 0 || ::fsync(out) != 0)) {
        error = std::string("cannot write the image: ") + std::strerror(errno);
        ok = false;
    }
    ::close(out);
    // The rename is tried only after everything before it succeeded, and it replaces a bin left
    // from earlier.
    ok = ok && ::rename(binTemp.c_str(), binPath.c_str()) == 0;
    if (!ok) {
        ::unlink(binTemp.c_str());
        // The earlier steps have set their own error text, so an empty one without a cancel points
        // to the rename.
        if (error.empty() && !cancelled) error = "cannot place " + binPath;
        return false;
    }
    // The cue comes last: until it is whole the drive still holds a blank disc.
    const std::string cue = CueSheetText(NameAfterLastSlash(binPath), job);
    // Without its cue the bin is of no use, so it is removed again.
    if (!WriteFileAtomically(m_identity.device, cue, &error, 0644)) {
        ::unlink(binPath.c_str());
        return false;
    }
    return true;
}

}  // namespace plenk::platform
