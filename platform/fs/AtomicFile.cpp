#include "platform/fs/AtomicFile.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/PathNames.h"
#include "platform/fs/TempFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::platform {
namespace {

constexpr std::size_t kMaxTempNameBytes = 255;

bool Fail(std::string* error, const std::string& what)
{
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         std::optional<mode_t> mode)
{
    // mkstemp makes the file 0600: nobody else reads it while it is written.
    // A file name too long for the writer's suffix takes the shorter
    // temporary name that fits beside it (swept at start-up all the same).
    std::string temp = path + ".tmp." + std::to_string(getpid()) + ".XXXXXX";
    const bool fits = temp.size() - (path.find_last_of('/') + 1) <= kMaxTempNameBytes;
    int fd = fits ? mkstemp(temp.data()) : CreateTempBeside(path, temp);
    if (fd < 0) return Fail(error, "cannot create temp file beside " + path);

    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        Fail(error, "cannot write " + temp);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    if (!mode) {
        struct stat old {};
        mode = stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644;
    }
    if (fchmod(fd, *mode) != 0 || fsync(fd) != 0 || close(fd) != 0) {
        Fail(error, "cannot flush " + temp);
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        Fail(error, "cannot replace " + path);
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    SyncFolderOf(path);
    return true;
}

namespace {

// Whether `text` is what mkstemp puts in place of its "XXXXXX".
bool IsRandomPart(std::string_view text)
{
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

// A temporary file of WriteFileAtomically beside `targetName`, by its name:
// "<target>.tmp.<pid>.XXXXXX", or "<target>.tmp.XXXXXX" as older versions
// wrote it (writer 0: not named). Any other name is nobody's temporary file.
struct TempName {
    bool isTemp = false;
    long writer = 0;
};

TempName TempNameOf(const std::string& name, const std::string& targetName)
{
    const std::string prefix = targetName + ".tmp.";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return {IsRandomPart(rest), 0};
    long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (error != std::errc() || end != rest.data() + dot || pid <= 0 || !IsRandomPart(rest.substr(dot + 1))) return {};
    return {true, pid};
}

bool WriterGone(long pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Removes the temporary files of `path` (regular files, links never
// followed) for which `stale` holds; how many were.
int RemoveTempFilesOf(const std::string& path, const std::function<bool(const TempName&, const struct stat&)>& stale)
{
    const std::string folder = FolderOf(path);
    const std::string target = NameAfterLastSlash(path);
    int removed = 0;
    for (const std::string& name : FolderEntryNames(folder)) {
        const TempName temp = TempNameOf(name, target);
        if (!temp.isTemp) continue;
        const std::string full = folder + "/" + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (stale(temp, st) && unlink(full.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace

int RemoveStaleTempFiles(const std::string& path, std::chrono::seconds age)
{
    const std::time_t now = std::time(nullptr);
    return RemoveTempFilesOf(path, [&](const TempName& temp, const struct stat& st) {
        return WriterGone(temp.writer) || now - st.st_mtime > age.count();
    });
}

int RemoveTempFilesOfGoneWriters(const std::string& path)
{
    return RemoveTempFilesOf(path, [](const TempName& temp, const struct stat&) { return WriterGone(temp.writer); });
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string* error)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot open " + path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        Fail(error, "cannot read " + path);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        if (error)
            *error = path + (S_ISREG(st.st_mode) ? " is larger than " + std::to_string(maxBytes) + " bytes"
                                                 : " is not a regular file");
        close(fd);
        return false;
    }
    // A file can grow while it is read: read on up to one byte over the cap.
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got <= maxBytes) {
        if (got == text.size()) text.resize(std::min(text.size() * 2, maxBytes + 1));
        ssize_t n = ReadSome(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            Fail(error, "cannot read " + path);
            close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got > maxBytes) {
        if (error) *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    text.resize(got);
    bytes = std::move(text);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error, std::size_t maxBytes)
{
    return ReadRegularFile(path, maxBytes, bytes, error);
}

}  // namespace plenk::platform
