#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plenk::platform::ssh {

// Where a transfer goes: host ("name" or "name:port"), user, private key
// (the key text itself, or the path of a key file) and its pass phrase.
struct SftpEndpoint {
    std::string host;
    std::string user;
    std::string key;
    std::string passPhrase;  // never logged nor put in an error text
};

// Holds a transfer to a rate: asked before each read request, told what came.
class TransferPacer {
public:
    virtual ~TransferPacer() = default;
    // Blocks until the next request may go out; the largest size it may ask for.
    virtual std::size_t WaitForAllowance() = 0;
    // The same without waiting: 0 while the next request must wait.
    virtual std::size_t AllowanceNow() = 0;
    virtual void Consume(std::size_t bytes) = 0;
};

struct SftpOptions {
    // The server's host key must be listed, unchanged, in one of these
    // known_hosts files (either may be empty or missing).
    std::string knownHostsFile;
    std::string userKnownHostsFile;
    std::chrono::milliseconds connectTimeout{30000};
    // No progress for this long ends the transfer as failed.
    std::chrono::milliseconds stallTimeout{60000};
    std::uint32_t requestSize = 128 * 1024;
    int requestsInFlight = 64;  // pipelined reads: what keeps a long link busy
    TransferPacer* pacer = nullptr;
    // Put: continue at the remote file's size when it is not larger than the
    // local file; a larger remote file is written again from its start.
    bool resumeAtRemoteSize = false;
    // Get: a remote file larger than this is refused before any byte is written.
    std::uint64_t getSizeLimit = UINT64_MAX;
};

struct SftpProgress {
    std::uint64_t bytes = 0;
    std::uint64_t size = 0;
    std::int64_t elapsedMs = 0;
    std::uint64_t resumedAt = 0;  // a resumed put: the bytes the remote file already held
};

enum class SftpOutcome { Done, Failed, Cancelled };

struct SftpResult {
    SftpOutcome outcome = SftpOutcome::Failed;
    std::string error;  // one line, for the log
};

using SftpProgressFn = std::function<void(const SftpProgress&)>;

// Takes the next piece of a file, in file order from its first byte; false
// when the piece could not be stored.
using SftpSink = std::function<bool(const char* data, std::size_t size)>;

// Copies one remote file into `sink`; `localName` names where it goes in
// errors. Progress is reported on the calling thread after every piece.
SftpResult SftpGetInto(const SftpEndpoint& endpoint, const SftpOptions& options, const std::string& remotePath,
                       const SftpSink& sink, const std::string& localName, const std::atomic<bool>& cancel,
                       const SftpProgressFn& progress);

// The same into `localPath` (created or truncated first), closed when done.
SftpResult SftpGet(const SftpEndpoint& endpoint, const SftpOptions& options, const std::string& remotePath,
                   const std::string& localPath, const std::atomic<bool>& cancel, const SftpProgressFn& progress);

// Copies `localPath` to `remotePath`, creating missing remote folders.
// Progress counts the bytes the remote file holds, a resumed part included.
SftpResult SftpPut(const SftpEndpoint& endpoint, const SftpOptions& options, const std::string& localPath,
                   const std::string& remotePath, const std::atomic<bool>& cancel, const SftpProgressFn& progress);

}  // namespace plenk::platform::ssh
