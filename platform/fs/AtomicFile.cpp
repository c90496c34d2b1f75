/*
 * Replaces files through a temp file and a rename, and reads regular files whole under a size cap.
 * A write goes through fixed stages: create, fill, set the mode, flush, rename, then sync the
 * folder; a failure before the rename removes the temp file and leaves the target alone. Reading
 * checks the size when opening and again by counting bytes, as the file may change in between.
 */
#include "platform/fs/AtomicFile.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::platform {
namespace {

// Reads errno, so it has to be called before any close or unlink, which may overwrite the value.
bool Fail(std::string* error, const std::string& what)
{
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         std::optional<mode_t> mode)
{
    // Made 0600: nobody else reads it while it is written. Its name tells
    // this process as its writer, for the sweeps (TempSweeps.h).
    std::string temp;
    int fd = CreateWriterTempBeside(path, temp);
    if (fd < 0) return Fail(error, "cannot create temp file beside " + path);

    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        Fail(error, "cannot write " + temp);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    if (!mode) {
        struct stat old {};
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640
        // becomes 0640.
        mode = stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644;
    }
    // The contents must be on disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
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

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string* error)
{
    struct stat st {};
    const int fd = OpenRegularFile(path, O_RDONLY, st);
    if (fd < 0) {
        // EINVAL is reported as a wrong file type, with its own text instead of the system's
        // message.
        if (errno != EINVAL) return Fail(error, "cannot open " + path);
        if (error) *error = path + " is not a regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        if (error) *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        close(fd);
        return false;
    }
    // A file can grow while it is read: read on up to one byte over the cap.
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got <= maxBytes) {
        // The buffer doubles but stops at one byte over the cap. With a cap of 100 and a file
        // first seen at 40 bytes, it grows 41, 82, 101; filling byte 101 proves the file too
        // large.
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
    // The caller's string is assigned only here, so a failed read leaves its old contents in
    // place.
    bytes = std::move(text);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error, std::size_t maxBytes)
{
    return ReadRegularFile(path, maxBytes, bytes, error);
}

}  // namespace plenk::platform
