/*
 * Takes the files of an upload one after another through registration, chunks and commit. Each
 * file gets a new asset GUID, which its registration, chunks, commit and abort all name.
 * PrepareFile must come first, because it yields the size the chunks are sent by and registers the
 * digest and chunk count. UploadProgress is the shared state: it answers whether the user
 * cancelled and receives each file's state and result, so the functions here return no outcome to
 * the thread's loop.
 */
#include "upload/transfer/ChunkedUploadThread.h"

#include "core/log/Log.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Md5.h"
#include "upload/metadata/AssetValues.h"
#include "upload/metadata/UploadManifestXml.h"
#include "upload/transfer/ChunkedUpload.h"
#include "upload/transfer/ListedFile.h"
#include "upload/transfer/TransferLogLocation.h"
#include "upload/transfer/UploadProgress.h"

#include <exception>
#include <limits>

namespace plenk {
namespace {

// Release metadata (once), digest, manifest and registration of file `i`;
// `size` is what was hashed. `changed`: the file is no longer the one listed.
bool PrepareFile(UploadProgress& progress, int i, const std::string& assetGuid, std::int64_t& size, bool& changed)
{
    const AgentSettings& settings = progress.Settings();
    const std::string& path = progress.Arrays().FilePaths[i];
    // The release metadata goes out ahead of the file's own registration; when it is refused, the
    // file fails before it is even opened.
    if (progress.ReleaseFlag() && progress.TakeReleaseMetadataPending()) {
        const std::string releaseXml = BuildReleaseTitleXml(
            settings.is_advertising ? kOrderTitleKind : kReleaseTitleKind, progress.ReleaseTitle());
        if (!SubmitReleaseMetaData(settings.agent_token, settings.contact_info_xml, progress.UploadGuid(), releaseXml))
            return false;
    }
    std::string hash;
    // Opened here only to be hashed; UploadFileInChunks opens the path again for sending.
    const ListedFile file(path, progress.Arrays().FileSizes[i]);
    changed = file.Changed();
    if (file.fd() < 0 || !platform::Md5HexOfFd(file.fd(), hash)) {
        WriteLogError(
            "DlgUploadProgress: Unable to read the file to upload: " + (file.fd() < 0 ? file.Problem() : path),
            UploadProgressLocation());
        return false;
    }
    // The size found here becomes the listed size of the second opening, so a file that grows or
    // shrinks between hashing and sending is noticed even when no size was listed at first.
    size = file.size();
    const std::int64_t chunkCount = ChunkCountOf(size);
    // The service takes the count as an int. This check keeps the cast below in range, and with it
    // the chunk numbers that UploadFileInChunks casts.
    if (chunkCount > std::numeric_limits<int>::max()) return false;
    const std::string manifest = BuildUploadManifest(progress.Arrays(), i, assetGuid);
    if (manifest.empty()) {
        WriteLogError("DlgUploadProgress: Failure occured in the pre upload process, Asset XML generated is blank.",
                      UploadProgressLocation());
        return false;
    }
    return SaveAssetMetaData(settings.agent_token, settings.contact_info_xml, progress.UploadGuid(), assetGuid,
                             manifest, hash, static_cast<int>(chunkCount)) == Success;
}

void FailFile(UploadProgress& progress, int i, const std::string& assetGuid, bool changed = false)
{
    // Only the row tells a changed file from a failed one; the balloon gets kFileFailed for both.
    progress.FailAndAbort(i, assetGuid, true, changed ? kFileChanged : kFileFailed);
    progress.ShowResultBalloon(kFileFailed, progress.Arrays().FileTitles[i], progress.Arrays().FileArtists[i]);
}

void UploadFile(UploadProgress& progress, int i, const std::string& assetGuid)
{
    const AgentSettings& settings = progress.Settings();
    const TransferFileArrays& arrays = progress.Arrays();
    progress.SetCurrentFile(i);
    progress.ShowFileStart(i);
    progress.ShowCurrentFile(arrays.FileArtists[i], arrays.FileTitles[i]);
    // In the web window's looks, Uploading puts the row's bar at 0 while Preparing leaves the bar
    // alone, so this order starts the row from 0 and ends with Cancel off.
    progress.SetFileState(kFileUploading, i);
    progress.SetFileState(kFilePreparing, i);

    std::int64_t size = 0;
    bool changed = false;
    // PrepareFile fills size and changed through the references, so both are read only after
    // RegisterFile has returned.
    const auto registered =
        progress.RegisterFile(i, assetGuid, [&] { return PrepareFile(progress, i, assetGuid, size, changed); });
    if (registered == UploadProgress::Registration::Cancelled) return;
    if (registered == UploadProgress::Registration::Failed) return FailFile(progress, i, assetGuid, changed);

    progress.StartChunkPoll();
    progress.SetFileState(kFileUploading, i);
    const ChunkedFile file{settings.agent_token,
                           settings.contact_info_xml,
                           progress.UploadGuid(),
                           assetGuid,
                           arrays.FilePaths[i],
                           settings.home_folder,
                           size};
    bool fileChanged = false;
    int result = kChunksFailed;
    {
        // The window hands the cancel to the chunks (within a second); it cuts the chunk under way.
        ServiceCallCut sending([&progress] { return progress.ChunkProgress().cancel.load(); });
        // The cut lives only for this block and is gone before the abort or commit calls below.
        result = UploadFileInChunks(file, progress.ChunkProgress(), fileChanged);
    }
    progress.FinishFileProgress();

    // Failure is tested first: a file whose chunks failed is reported as failed even if the user
    // cancelled meanwhile.
    if (result == kChunksFailed) return FailFile(progress, i, assetGuid, fileChanged);
    // The second test catches a cancel that came after the last chunk's own check, when the result
    // still says uploaded. Nothing is committed yet, so the file can still be aborted.
    if (result == kChunksCancelled || progress.CancelRequested()) return progress.CancelAndAbort(i, assetGuid);
    // Set once the chunks are in, ahead of the commit; the branches below report a commit that was
    // not sent, not answered or refused.
    progress.SetFileResult(i, kFileResultUploaded);
    progress.SetFileState(kFileUploaded, i);
    std::string mediaId;
    WebServiceResult committed = Failure;
    const auto sending = progress.SendCommit(i, [&] {
        committed =
            CommitUploadNew(settings.agent_token, settings.contact_info_xml, progress.UploadGuid(), assetGuid, mediaId);
    });
    // Both cases must be handled before committed is read: it starts as Failure, so an unsent or
    // unanswered commit could otherwise pass for a refusal.
    if (sending == UploadProgress::CommitSending::NotSent) return progress.CancelAndAbort(i, assetGuid);
    if (sending == UploadProgress::CommitSending::Unanswered) return progress.CommitUnconfirmed(i, assetGuid);
    if (committed == Success) {
        progress.AppendMediaId(mediaId);
        progress.SetFileState(kFileUploaded, i);
        progress.ShowResultBalloon(kFileUploaded, arrays.FileTitles[i], arrays.FileArtists[i]);
        return;
    }
    progress.CommitRefused(i);
}

}  // namespace

void ChunkedUploadThread(UploadProgress& progress)
{
    for (int i = 0; i < progress.FileCount(); ++i) {
        if (progress.CancelledBeforeStart(i, kFileResultCancelled)) continue;
        // Made outside both callbacks so that the abort in FailFile names the same asset that
        // UploadFile registered.
        const std::string assetGuid = CreateGuidText();
        progress.RunFile(
            i, [&] { UploadFile(progress, i, assetGuid); }, [&] { FailFile(progress, i, assetGuid); });
    }
}

}  // namespace plenk
