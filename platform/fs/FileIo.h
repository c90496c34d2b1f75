#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Small POSIX I/O loops: they retry
// short transfers and interruptions so the callers only see whole results.
namespace plenk::platform {

// Reads exactly `size` bytes at `offset`; false on an error or end of file.
bool ReadAt(int fd, std::int64_t offset, void* data, std::size_t size);

// Reads up to `size` bytes from the current position; -1 on error.
ssize_t ReadSome(int fd, void* data, std::size_t size);

// Writes all of `data`; false on an error (full disk included).
bool WriteAll(int fd, const void* data, std::size_t size);

// Forces a file's data to disk; false when it cannot be opened (anything but
// a regular file is refused unopened) or flushed.
bool SyncFile(const std::string& path);

// Forces the entries of the folder holding `path` to disk, so that a rename
// into it survives a crash; false when the folder cannot be opened or flushed.
bool SyncFolderOf(const std::string& path);

// Which file a name stands for (device and inode); `known` is false when
// nothing is there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};
FileIdentity IdentityOf(const std::string& path);

// Removes `path` only while it still names the file `identity` was taken
// from: a file that took the name over meanwhile is not the caller's.
bool RemoveIfStill(const std::string& path, const FileIdentity& identity);

// Removes the entry `path` names (unlink: a link itself, never a folder).
// 0 when it was removed, ENOENT when nothing had that name, else why it stays.
// A refusal for a name that is not there (a read-only file system answers
// EROFS before it looks) counts as nothing there, so a caller names only a
// file that really stays.
int UnlinkEntry(const std::string& path);

// Renames `from` to `to` only while no entry of that name exists: a name
// that another file took is never replaced (false, errno EEXIST).
bool RenameNoReplace(const std::string& from, const std::string& to);

// Starts writeback of each whole 32 MiB written to a file as soon as it is
// there, so the one fsync at the end waits only for the last of it and the
// disk works while the data is still being produced. Nothing is forced: the
// fsync stays the only point where the data is known to be on disk.
class WritebackKick final {
public:
    // `start`: where the writing begins in the file (-1: not a seekable file, no kicks).
    WritebackKick(int fd, std::int64_t start) : m_fd(fd), m_start(start) {}
    // `total` bytes from `start` have been written.
    void Written(std::int64_t total);

private:
    int m_fd;
    std::int64_t m_start;
    std::int64_t m_started = 0;
};

// Copies `length` bytes from `offset` in `in` to the current position of
// `out`: inside the kernel (copy_file_range) where the two file systems allow
// it, else through the caller's buffer. The written part is handed to
// writeback as the copy goes, so a closing fsync has little left to wait for
// and the dirty pages of one copy stay bounded. False on an error or a short
// source.
bool CopyRange(int in, std::int64_t offset, std::int64_t length, int out, char* buffer, std::size_t bufferSize);

// Copies the first `length` bytes of `in` to the current position of `out`
// (CopyRange with a buffer of its own).
bool CopyFileData(int in, int out, std::int64_t length);

// True when `path` names a regular file (links followed), found with stat
// alone: a FIFO, device, socket or folder picked by the user is never opened,
// so it can neither block a reader nor be read as media.
bool IsRegularFile(const std::string& path);

// Opens `path` (a link to a regular file followed) only when it is a regular
// file, and never waits: a FIFO, device, socket or folder at the name is
// refused unopened where it is seen first, else by the kind of what was
// opened, so it is neither waited on nor read without end. `flags` gives the
// access and creation flags; O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added,
// and O_NONBLOCK dropped again once the file is known to be regular. Returns
// the descriptor with `found` its stat, or -1 with errno set; `found` is then
// the stat of the refused file (errno EINVAL), or zeroed where nothing was
// found to refuse.
int OpenRegularFile(const std::string& path, int flags, struct stat& found, mode_t createMode = 0644);

// Opens `path` for writing or creating (`flags`: O_WRONLY or O_RDWR with
// O_CREAT, O_TRUNC, O_APPEND, O_EXCL as the caller needs) as a regular file
// at that very name: a link there is refused (ELOOP), so nothing is made or
// written outside the folder through it, and whatever is not a regular file
// is refused as OpenRegularFile does. -1 with errno set.
int OpenOwnFile(const std::string& path, int flags, mode_t createMode = 0644);

// `path` as a stdio stream, opened as fopen's `mode` would ("r", "w", "a",
// with "+", "b", "e" or "x" as fopen takes them), but never waiting: reading
// takes a regular file only (OpenRegularFile), writing takes or makes one at
// the name itself (OpenOwnFile). Null with errno set, as fopen.
std::FILE* OpenFileStream(const std::string& path, const char* mode);

// What stands at a name, in words ("a FIFO", "a folder" ...).
const char* FileKindName(mode_t mode);

// Why `path` could not be opened, `error` being the errno the open left:
// what stands at the name where it is no regular file, else the error's text.
std::string WhyNotOpened(const std::string& path, int error);

// Whether two regular files hold the same bytes; false where either is
// anything else or cannot be read.
bool SameBytes(const std::string& a, const std::string& b);

// A regular file opened for reading (OpenRegularFile), closed at scope end;
// fd() is -1 for any other kind of file.
class InputFile final {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// An output file being written: closed at scope end and removed unless the
// caller kept it, so a failed step never leaves a partial file behind.
class PartialOutput final {
public:
    PartialOutput(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    int fd() const { return m_fd; }
    // Closes the file; false when the last writes could not be flushed.
    bool Close();
    void keep() { m_kept = true; }

private:
    std::string m_path;
    int m_fd;
    bool m_kept = false;
};

}  // namespace plenk::platform
