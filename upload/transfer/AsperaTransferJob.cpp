/*
 * Covers one file's accelerated upload around the job itself: registering it with the service,
 * filling in the job's specification and turning the job's notices into status. Registration
 * builds the manifest and hashes the file before it calls the service, so a failure in either
 * sends nothing. The put specification borrows a pacer that the caller owns. Notices move the
 * record to running and then to done, failed or cancelled.
 */
#include "upload/transfer/AsperaTransferJob.h"

#include "core/log/Log.h"
#include "core/transfer/AcceleratedLink.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Md5.h"
#include "upload/metadata/UploadManifestXml.h"
#include "upload/transfer/ListedFile.h"
#include "upload/transfer/TransferLogLocation.h"

namespace plenk {

AsperaUploadOptions DefaultAsperaUploadOptions(const std::string& homeFolder)
{
    AsperaUploadOptions options;
    const AcceleratedKnownHosts knownHosts = AcceleratedKnownHostsOf(homeFolder);
    options.knownHostsFile = knownHosts.programFile;
    options.userKnownHostsFile = knownHosts.userFile;
    return options;
}

bool RegisterAsperaFile(const AgentSettings& settings, const TransferFileArrays& arrays, int i,
                        const std::string& uploadToken, const std::string& contactXml,
                        const std::function<bool()>& cancelled, bool& changed)
{
    // Set before the first return, so the caller gets a definite value even when the manifest is
    // empty.
    changed = false;
    const std::string manifest = BuildAsperaUploadManifest(arrays, i);
    if (manifest.empty()) {
        WriteLogError("PLENK Upload: ASPERA: Failure occured in the pre upload process, Asset XML generated is blank.",
                      AsperaProgressLocation());
        return false;
    }
    std::string hash;
    const ListedFile file(arrays.FilePaths[i], arrays.FileSizes[i]);
    // Reported before the descriptor is tested, so the caller learns of a change even if the file
    // could not be opened.
    changed = file.Changed();
    if (file.fd() < 0 || !platform::Md5HexOfFd(file.fd(), hash, cancelled)) {
        // Hashing also ends early on a cancel, which is not a read error and gets no log line.
        if (!cancelled())
            WriteLogError("PLENK Upload: ASPERA: Unable to read the file to upload: " +
                              (file.fd() < 0 ? file.Problem() : arrays.FilePaths[i]),
                          AsperaProgressLocation());
        return false;
    }
    return SaveAssetMetaData(settings.agent_token, contactXml, uploadToken, arrays.FileAssetGuids[i], manifest, hash,
                             0) == Success;
}

platform::ssh::SftpJobSpec AsperaPutSpec(const AgentSettings& settings, const AsperaUploadOptions& options,
                                         const std::string& localPath, const std::string& remotePath,
                                         std::unique_ptr<platform::ssh::TransferPacer>& pacer)
{
    platform::ssh::SftpJobSpec spec;
    spec.direction = platform::ssh::SftpDirection::Put;
    spec.endpoint = {settings.aspera_host, settings.aspera_user, settings.aspera_key_identity,
                     settings.aspera_key_passphrase};
    spec.localPath = localPath;
    spec.remotePath = remotePath;
    spec.options.knownHostsFile = options.knownHostsFile;
    spec.options.userKnownHostsFile = options.userKnownHostsFile;
    spec.options.connectTimeout = options.connectTimeout;
    spec.options.stallTimeout = options.stallTimeout;
    spec.options.resumeAtRemoteSize = true;
    // The specification holds only a raw pointer to the pacer. Calling this again with the same
    // `pacer` destroys the earlier one, so the job using it must have ended; with a rate of zero
    // or less `pacer` stays empty.
    pacer.reset();
    if (const std::int64_t rate = AcceleratedBytesPerSecond(settings.uploadAccelSpeed); rate > 0) {
        pacer = std::make_unique<RatePacer>(static_cast<std::size_t>(rate));
        spec.options.pacer = pacer.get();
    }
    return spec;
}

void ApplyJobNotice(AsperaUploadStatus& status, const platform::ssh::SftpJobNotice& notice,
                    std::atomic<bool>& cancelRequested, const std::string& jobId)
{
    auto clear = [&status] {
        status.percent = 0;
        status.bytesWritten = 0;
        status.bytesAtLastRate = 0;
    };
    switch (notice.code) {
        case platform::ssh::kJobProgress: {
            // The division is done in double, as whole numbers would give 0 until the end. The
            // result is cut, not rounded: 199 of 200 bytes is 99.5 and shows as 99.
            const std::uint64_t size = notice.progress.size;
            // An empty file has no usable percent: it stays at 0 until its end.
            status.percent = size == 0 ? 0 : static_cast<int>(static_cast<double>(notice.progress.bytes) / size * 100);
            status.bytesWritten = notice.progress.bytes;
            status.resumedAt = notice.progress.resumedAt;
            status.state = kAsperaRunning;
            return;
        }
        case platform::ssh::kJobDone:
            clear();
            status.state = kAsperaDone;
            return;
        case platform::ssh::kJobFailed:
            // The cancel flag is not consulted for this notice, so it counts as a failure even
            // after a cancel request.
            WriteLogError("PLENK Upload: ASPERA: job " + jobId + " failed: " + notice.error, AsperaProgressLocation());
            clear();
            status.state = kAsperaFailed;
            return;
        case platform::ssh::kJobError:
            status.percent = 0;
            // The exchange reads and clears the request in one step, so one request explains one
            // error notice and a later error is again a failure. A cancel resets the percent but
            // keeps the byte counts.
            if (cancelRequested.exchange(false)) {
                status.state = kAsperaCancelled;
                return;
            }
            WriteLogError("PLENK Upload: ASPERA: job " + jobId + " failed: " + notice.error, AsperaProgressLocation());
            clear();
            status.state = kAsperaFailed;
            return;
        // Any other notice leaves the record as it was.
        default:
            return;
    }
}

}  // namespace plenk
