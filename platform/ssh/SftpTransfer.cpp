/*
 * Copies one file to or from an SFTP server, each transfer over a session of its own. SftpGet
 * wraps a local file as a sink for SftpGetInto, which keeps several reads outstanding and hands
 * the bytes on in file order; SftpPut sends one block at a time and can continue a partial remote
 * file. Both loops run until `done` reaches the size taken at the start, and per block they check
 * for a cancel, obey the optional pacer, touch the watchdog and report progress.
 */
#include "platform/ssh/SftpTransfer.h"

#include "platform/fs/FileIo.h"
#include "platform/ssh/SftpSession.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plenk::platform::ssh {
namespace {

class Clock {
public:
    std::int64_t ElapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

struct FileCloser {
    int fd;
    ~FileCloser()
    {
        if (fd >= 0) close(fd);
    }
};

// Must be declared after the SftpSession it came from: destruction runs in reverse, so the handle
// is closed while its session still exists.
struct RemoteFile {
    sftp_file file;
    ~RemoteFile()
    {
        if (file) sftp_close(file);
    }
};

// A cancel makes the running libssh call fail like a network error would, so the flag, not the
// error, decides which outcome is reported.
SftpResult Fail(const std::atomic<bool>& cancel, std::string error)
{
    return {cancel ? SftpOutcome::Cancelled : SftpOutcome::Failed, std::move(error)};
}

// Reads errno, so call it directly after the call that failed.
std::string LocalError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// mkdir -p on the server for the folders above `remotePath`.
bool CreateRemoteFolders(sftp_session sftp, const std::string& remotePath)
{
    // The search starts at 1 to skip the root's slash. For "/a/b/c.txt" it handles "/a" and
    // "/a/b"; the last part is the file and is left alone. A path without folders succeeds at
    // once.
    for (auto slash = remotePath.find('/', 1); slash != std::string::npos; slash = remotePath.find('/', slash + 1)) {
        std::string folder = remotePath.substr(0, slash);
        if (sftp_attributes attributes = sftp_stat(sftp, folder.c_str())) {
            bool isFolder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
            sftp_attributes_free(attributes);
            if (isFolder) continue;
            return false;
        }
        if (sftp_mkdir(sftp, folder.c_str(), 0755) != 0) {
            // Someone else may have made it meanwhile.
            sftp_attributes attributes = sftp_stat(sftp, folder.c_str());
            bool isFolder = attributes && attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
            if (attributes) sftp_attributes_free(attributes);
            if (!isFolder) return false;
        }
    }
    return true;
}

// Where a put continues: the remote file's size when it is a plain file no
// larger than the local one, else 0 (missing, or to be written again).
std::uint64_t ResumableSize(sftp_session sftp, const std::string& remotePath, std::uint64_t localSize)
{
    sftp_attributes attributes = sftp_stat(sftp, remotePath.c_str());
    if (!attributes) return 0;
    // Only type and size are compared, not content. With 1000 local bytes, a remote size of 400
    // continues at 400, 1000 leaves nothing to send, and 1200 starts again from 0. A server may
    // omit the size, hence the flag test.
    const bool usable = attributes->type == SSH_FILEXFER_TYPE_REGULAR && (attributes->flags & SSH_FILEXFER_ATTR_SIZE) &&
                        attributes->size <= localSize;
    const std::uint64_t size = usable ? attributes->size : 0;
    sftp_attributes_free(attributes);
    return size;
}

// A read asked for and not yet answered: `id` matches the reply, while offset and length let the
// rest be asked for after a short one.
struct ReadRequest {
    std::uint32_t id;
    std::uint64_t offset;
    std::uint32_t length;
};

}  // namespace

SftpResult SftpGet(const SftpEndpoint& endpoint, const SftpOptions& options, const std::string& remotePath,
                   const std::string& localPath, const std::atomic<bool>& cancel, const SftpProgressFn& progress)
{
    // Opened before the session, so an unwritable path fails without a connection being made.
    FileCloser local{OpenOwnFile(localPath, O_WRONLY | O_CREAT | O_TRUNC)};
    if (local.fd < 0) return {SftpOutcome::Failed, LocalError("cannot write", localPath)};
    auto write = [fd = local.fd](const char* data, std::size_t size) { return WriteAll(fd, data, size); };
    SftpResult result = SftpGetInto(endpoint, options, remotePath, write, localPath, cancel, progress);
    int fd = local.fd;
    // Taken from the guard so that it is closed only once, here, where the result can be checked:
    // a file system may report a failed write only at close. An earlier failure keeps its own
    // error.
    local.fd = -1;
    if (close(fd) != 0 && result.outcome == SftpOutcome::Done)
        return {SftpOutcome::Failed, LocalError("cannot write", localPath)};
    return result;
}

SftpResult SftpGetInto(const SftpEndpoint& endpoint, const SftpOptions& options, const std::string& remotePath,
                       const SftpSink& sink, const std::string& localPath, const std::atomic<bool>& cancel,
                       const SftpProgressFn& progress)
{
    // Starts before the connection is made, so the elapsed time in the notices includes the
    // log-in.
    Clock clock;

    SftpSession session(cancel);
    std::string error;
    if (!session.Open(endpoint, options, error)) return Fail(cancel, error);
    RemoteFile remote{sftp_open(session.sftp(), remotePath.c_str(), O_RDONLY, 0)};
    if (!remote.file) return Fail(cancel, session.LastError("cannot open " + remotePath + " on the transfer host"));
    // Asked of the open handle, so the size belongs to the very file being read. It is required
    // because it ends the loop; bytes appended later are not fetched.
    sftp_attributes attributes = sftp_fstat(remote.file);
    if (!attributes || !(attributes->flags & SSH_FILEXFER_ATTR_SIZE)) {
        if (attributes) sftp_attributes_free(attributes);
        return Fail(cancel, session.LastError("cannot read the size of " + remotePath));
    }
    const std::uint64_t size = attributes->size;
    sftp_attributes_free(attributes);
    if (size > options.getSizeLimit)
        return {SftpOutcome::Failed, remotePath + " holds " + std::to_string(size) + " bytes, more than the " +
                                         std::to_string(options.getSizeLimit) + " expected"};

    // Several reads stay outstanding so the link never idles between replies;
    // replies are taken in file order, so the sink gets the file as a stream.
    const std::uint32_t requestSize = std::max<std::uint32_t>(options.requestSize, 1);
    const std::size_t inFlightLimit = static_cast<std::size_t>(std::max(options.requestsInFlight, 1));
    std::vector<char> buffer(requestSize);
    std::deque<ReadRequest> inFlight;
    std::uint64_t next = 0, done = 0;
    auto request = [&](std::uint64_t offset, std::uint32_t length, bool first) {
        // A read begins at the handle's current offset and moves it on. Without the seek, the read
        // after a short reply's remainder would start at the wrong place.
        sftp_seek64(remote.file, offset);
        int id = sftp_async_read_begin(remote.file, length);
        if (id < 0) return false;
        ReadRequest entry{static_cast<std::uint32_t>(id), offset, length};
        first ? inFlight.push_front(entry) : inFlight.push_back(entry);
        return true;
    };

    // Under a rate cap a request goes out whenever the pacer grants its bytes
    // at once, so what is asked for and not yet taken covers the round trip
    // at the capped rate. The pacer is waited for only with nothing
    // outstanding: waiting never holds back the replies already due.
    auto allowance = [&]() -> std::size_t {
        if (!options.pacer) return requestSize;
        if (inFlight.empty()) return std::max<std::size_t>(options.pacer->WaitForAllowance(), 1);
        return options.pacer->AllowanceNow();
    };
    while (done < size) {
        if (cancel) return {SftpOutcome::Cancelled, "cancelled"};
        // Tops up the queue. For 100000 bytes at 32768 per request, with room for four, the
        // lengths are 32768 three times and then 1696.
        while (inFlight.size() < inFlightLimit && next < size) {
            const std::size_t allowed = allowance();
            // Happens only with reads outstanding, since `allowance` gives at least 1 for an empty
            // queue. So `inFlight.front()` below has an entry: the queue holds exactly the bytes
            // from `done` to `next`.
            if (allowed == 0) break;
            const std::uint64_t length = std::min<std::uint64_t>({requestSize, size - next, allowed});
            if (!request(next, static_cast<std::uint32_t>(length), false))
                return Fail(cancel, session.LastError("read request failed"));
            // Charged when asked for, so a burst of outstanding reads cannot overshoot the rate.
            if (options.pacer) options.pacer->Consume(static_cast<std::size_t>(length));
            next += length;
        }
        ReadRequest head = inFlight.front();
        inFlight.pop_front();
        int n = sftp_async_read(remote.file, buffer.data(), head.length, head.id);
        if (n < 0) return Fail(cancel, session.LastError("reading " + remotePath + " failed"));
        // The server met the end of the file before the promised size, so the file has become
        // shorter since.
        if (n == 0)
            return Fail(cancel, remotePath + " ended at byte " + std::to_string(done) + " of " + std::to_string(size));
        if (!sink(buffer.data(), static_cast<std::size_t>(n)))
            return {SftpOutcome::Failed, LocalError("cannot write", localPath)};
        session.watchdog().Touch();
        done += static_cast<std::uint64_t>(n);
        // A short reply: the rest is asked for at once and taken next.
        if (static_cast<std::uint32_t>(n) < head.length &&
            !request(head.offset + n, head.length - static_cast<std::uint32_t>(n), true))
            return Fail(cancel, session.LastError("read request failed"));
        if (progress) progress({done, size, clock.ElapsedMs()});
    }
    // An empty file never enters the loop, so its single notice is sent here.
    if (size == 0 && progress) progress({0, 0, clock.ElapsedMs()});
    return {SftpOutcome::Done, {}};
}

SftpResult SftpPut(const SftpEndpoint& endpoint, const SftpOptions& options, const std::string& localPath,
                   const std::string& remotePath, const std::atomic<bool>& cancel, const SftpProgressFn& progress)
{
    Clock clock;
    // Opened without blocking: a FIFO or device in the file's place is refused.
    InputFile local(localPath);
    struct stat info {};
    if (local.fd() < 0 || fstat(local.fd(), &info) != 0)
        return {SftpOutcome::Failed, LocalError("cannot read", localPath)};
    // Fixes how much is sent: bytes added to the local file later are ignored, and a file that
    // becomes shorter fails the transfer.
    const auto size = static_cast<std::uint64_t>(info.st_size);

    SftpSession session(cancel);
    std::string error;
    if (!session.Open(endpoint, options, error)) return Fail(cancel, error);
    if (!CreateRemoteFolders(session.sftp(), remotePath))
        return Fail(cancel, session.LastError("cannot create the folders of " + remotePath + " on the transfer host"));
    std::uint64_t done = options.resumeAtRemoteSize ? ResumableSize(session.sftp(), remotePath, size) : 0;
    // A continued file must be opened without O_TRUNC, which would discard the part already there.
    // With `done` at 0 the file is created or emptied instead.
    const int flags = done > 0 ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC;
    RemoteFile remote{sftp_open(session.sftp(), remotePath.c_str(), flags, 0644)};
    if (!remote.file) return Fail(cancel, session.LastError("cannot create " + remotePath + " on the transfer host"));
    if (done > 0 && sftp_seek64(remote.file, done) != 0)
        return Fail(cancel, session.LastError("cannot continue " + remotePath + " at byte " + std::to_string(done)));

    std::vector<char> buffer(std::max<std::uint32_t>(options.requestSize, 1));
    // Kept apart from `done` so a receiver can tell what this run sent: 1000 done and resumed at
    // 400 means 600 bytes.
    const std::uint64_t resumedAt = done;
    while (done < size) {
        if (cancel) return {SftpOutcome::Cancelled, "cancelled"};
        std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
        // At least one byte, so that a grant of zero cannot be mistaken below for the end of the
        // file.
        if (options.pacer) length = std::min(length, std::max<std::size_t>(options.pacer->WaitForAllowance(), 1));
        ssize_t n = pread(local.fd(), buffer.data(), length, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return {SftpOutcome::Failed,
                    n < 0 ? LocalError("cannot read", localPath) : localPath + " shrank while it was sent"};
        if (sftp_write(remote.file, buffer.data(), static_cast<std::size_t>(n)) != n)
            return Fail(cancel, session.LastError("writing " + remotePath + " failed"));
        session.watchdog().Touch();
        done += static_cast<std::uint64_t>(n);
        // Charges the bytes really sent, which may be fewer than `length` after a short read.
        if (options.pacer) options.pacer->Consume(static_cast<std::size_t>(n));
        if (progress) progress({done, size, clock.ElapsedMs(), resumedAt});
    }
    sftp_file file = remote.file;
    // Cleared first so the guard does not close the handle again. The close is made by hand
    // because its result decides whether the put counts as done.
    remote.file = nullptr;
    if (sftp_close(file) != SSH_NO_ERROR) return Fail(cancel, session.LastError("closing " + remotePath + " failed"));
    // Nothing was left to send: one notice still tells the whole size.
    if (resumedAt == size && progress) progress({size, size, clock.ElapsedMs(), resumedAt});
    return {SftpOutcome::Done, {}};
}

}  // namespace plenk::platform::ssh
