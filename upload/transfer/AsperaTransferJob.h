#pragma once
#include "core/settings/AgentSettings.h"
#include "platform/ssh/SftpJob.h"
#include "upload/metadata/TransferFileArrays.h"
#include "upload/transfer/AsperaUploadStatus.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// The accelerated upload's work for one file: its registration, what its job
// is started with and how the job's notices reach the status record the
// window polls.
namespace plenk {

// The rate the job is announced with, at least (kbit/s).
constexpr int kAsperaMinimumRate = 5000;

// The transfer host's checks and waits.
struct AsperaUploadOptions {
    std::string knownHostsFile;
    std::string userKnownHostsFile;
    std::chrono::milliseconds connectTimeout{60000};
    std::chrono::milliseconds stallTimeout{60000};
};

// The known_hosts files of the home folder and the user.
AsperaUploadOptions DefaultAsperaUploadOptions(const std::string& homeFolder);

// Registers file `i` of `arrays` with the service (manifest, digest, no
// chunks) under its asset GUID. The file is opened as listed (`changed`: it is
// no longer so) and the hashing stops once `cancelled` says so. False, with a
// log line, when it was not registered.
bool RegisterAsperaFile(const AgentSettings& settings, const TransferFileArrays& arrays, int i,
                        const std::string& uploadToken, const std::string& contactXml,
                        const std::function<bool()>& cancelled, bool& changed);

// A put of `localPath` to `remotePath` on the settings' transfer host,
// resumed at what the host holds, paced at the settings' upload rate
// (`pacer` is made for it and must outlive the job; none without a rate).
platform::ssh::SftpJobSpec AsperaPutSpec(const AgentSettings& settings, const AsperaUploadOptions& options,
                                         const std::string& localPath, const std::string& remotePath,
                                         std::unique_ptr<platform::ssh::TransferPacer>& pacer);

// On the job's thread: one notice into the status record. An error notice
// after the user's cancel (`cancelRequested`, then cleared) is the cancel;
// failures are logged with `jobId`.
void ApplyJobNotice(AsperaUploadStatus& status, const platform::ssh::SftpJobNotice& notice,
                    std::atomic<bool>& cancelRequested, const std::string& jobId);

}  // namespace plenk
