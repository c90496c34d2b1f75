#include "platform/fs/VersionedFile.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::platform {
namespace {

// Each version: "\x1fversion <length> <crc32 in 8 hex digits>\n" then its bytes.
// The first byte is a control character no plain record begins with.
constexpr std::string_view kFrameMark = "\x1fversion ";

std::uint32_t Crc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string Frame(std::string_view bytes)
{
    char header[64];
    std::snprintf(header, sizeof header, "%zu %08x\n", bytes.size(), static_cast<unsigned>(Crc32(bytes)));
    std::string frame(kFrameMark);
    frame += header;
    frame += bytes;
    return frame;
}

// The bytes of the whole version whose frame begins at `at`; false when
// none begins there (a torn or damaged frame, or none at all).
bool WholeFrameAt(std::string_view file, std::size_t at, std::string_view& bytes)
{
    if (!file.substr(at).starts_with(kFrameMark)) return false;
    const std::size_t headerStart = at + kFrameMark.size();
    const std::size_t newline = file.find('\n', headerStart);
    if (newline == std::string_view::npos) return false;
    unsigned long long size = 0;
    unsigned crc = 0;
    int used = 0;
    const std::string header(file.substr(headerStart, newline - headerStart));
    if (std::sscanf(header.c_str(), "%llu %8x%n", &size, &crc, &used) != 2 ||
        static_cast<std::size_t>(used) != header.size() || size > file.size() - newline - 1)
        return false;
    bytes = file.substr(newline + 1, static_cast<std::size_t>(size));
    return Crc32(bytes) == crc;
}

// The newest whole version in `file` and the offset where the last whole
// version ends (a torn one after it is garbage to be written over). False
// when the file is in versions but none is whole; a plain file (one that
// holds no frame at all) is its own version, ending at 0 (the next version
// replaces it whole).
// Versions are appended, so a crash can tear only the last one. A frame
// that fails its checksum with whole ones after it was damaged on disk
// since: it is passed over (from the next frame mark on), and the versions
// after it stand.
bool LatestVersion(std::string_view file, std::string_view& latest, std::size_t& end)
{
    end = 0;
    if (file.find(kFrameMark) == std::string_view::npos) {
        latest = file;
        return true;
    }
    bool found = false;
    std::size_t at = 0;
    while (at < file.size()) {
        std::string_view bytes;
        if (WholeFrameAt(file, at, bytes)) {
            latest = bytes;
            found = true;
            at = static_cast<std::size_t>(bytes.data() - file.data()) + bytes.size();
            end = at;
        } else {
            at = file.find(kFrameMark, at + 1);
        }
    }
    return found;
}

bool Fail(std::string* error, const std::string& what)
{
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool WriteVersion(const std::string& path, std::string_view bytes, std::string* error, mode_t mode)
{
    const std::string frame = Frame(bytes);
    const int fd = OpenOwnFile(path, O_RDWR);
    std::string file;
    std::string_view latest;
    std::size_t end = 0;
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < kMaxWholeFileBytes) {
            file.resize(static_cast<std::size_t>(st.st_size));
            if (!file.empty() && !ReadAt(fd, 0, file.data(), file.size())) file.clear();
        }
        if (file.empty() || !LatestVersion(file, latest, end)) end = 0;
    }
    // Appended in place: the folder already holds the file for good, so one
    // data sync makes the version durable. Anything torn after the whole
    // versions is written over.
    if (fd >= 0 && end > 0 && end + frame.size() <= kVersionedFileCompactBytes) {
        const bool written = pwrite(fd, frame.data(), frame.size(), static_cast<off_t>(end)) ==
                                 static_cast<ssize_t>(frame.size()) &&
                             (file.size() <= end + frame.size() ||
                              ftruncate(fd, static_cast<off_t>(end + frame.size())) == 0) &&
                             fdatasync(fd) == 0;
        if (!written) {
            Fail(error, "cannot write a version of " + path);
            // What did land after the whole versions is dropped again.
            if (ftruncate(fd, static_cast<off_t>(end)) == 0) fdatasync(fd);
        }
        close(fd);
        return written;
    }
    if (fd >= 0) close(fd);
    // A new file, a full one or one written whole: replaced by a file of this
    // one version (the folder is synced for the rename).
    return WriteFileAtomically(path, frame, error, mode);
}

bool ReadLatestVersion(const std::string& path, std::string& bytes, std::string* error)
{
    std::string file;
    if (!ReadWholeFile(path, file, error)) return false;
    std::string_view latest;
    std::size_t end = 0;
    if (!LatestVersion(file, latest, end)) {
        if (error) *error = path + " holds no whole version";
        return false;
    }
    bytes.assign(latest);
    return true;
}

}  // namespace plenk::platform
