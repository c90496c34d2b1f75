/*
 * Uploads a job's files one after another for the two award editions. AwardUploadThread makes a
 * fresh AwardFileUpload for each file not already cancelled, and its Upload registers, transfers
 * and commits the file, leaving at the first step that fails or is cancelled. The steps hand data
 * on through members: Register leaves the digest and hashed size that Transfer needs, so their
 * order is fixed. UploadProgress takes the states to show and answers whether the user cancelled.
 * Texts about files committed but not placed gather in one shared list, shown after the last file.
 */
#include "upload/transfer/AwardUploadThread.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Md5.h"
#include "upload/metadata/AssetValues.h"
#include "upload/metadata/UploadManifestXml.h"
#include "upload/metadata/UpperCamelElements.h"
#include "upload/transfer/AwardFolder.h"
#include "upload/transfer/ListedFile.h"
#include "upload/transfer/TransferLogLocation.h"
#include "upload/transfer/UploadProgress.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

namespace plenk {
namespace {

// Decides the manifest builder, the commit call, and whether release metadata and media IDs are
// handled.
enum class Edition { Zeph, Holven };

// One file's way through registration, transfer, commit and placement.
class AwardFileUpload final {
public:
    // Members are set in the order they are declared: m_progress comes first because m_settings
    // and m_arrays are taken from it, and m_path and m_force then read m_arrays. The GUID is made
    // once here, so registration, transfer, commit and abort name the same asset.
    AwardFileUpload(UploadProgress& progress, Edition edition, const AwardSocketTimings& timings, int index,
                    std::vector<std::string>& notPlaced)
        : m_progress(progress),
          m_settings(progress.Settings()),
          m_arrays(progress.Arrays()),
          m_edition(edition),
          m_timings(timings),
          m_index(index),
          m_path(m_arrays.FilePaths[index]),
          m_force(IsAwardForceFormat(m_arrays.FileFormats[index])),
          m_assetGuid(CreateGuidText()),
          m_notPlaced(notPlaced)
    {
    }

    void Run();

private:
    void Upload();
    bool Register();
    AwardSocketResult Transfer();
    void Commit();
    void PlaceInAwardFolder(const std::string& fileName);
    void Fail(bool stop);
    // Committed but not placed: the file is uploaded all the same (never
    // counted failed, never to be sent again); it stays where it was, and
    // the end of the upload tells the user why.
    void NotPlaced(const std::string& folder, const std::string& fileName, AwardPlacing why);

    UploadProgress& m_progress;
    const AgentSettings& m_settings;
    const TransferFileArrays& m_arrays;
    const Edition m_edition;
    const AwardSocketTimings& m_timings;
    const int m_index;
    const std::string m_path;
    // True: the bytes go over the socket and the file stays where it is. False: nothing is sent
    // and the committed file is moved into the award folder.
    const bool m_force;
    const std::string m_assetGuid;
    std::vector<std::string>& m_notPlaced;  // what the end of the upload tells, one text a file
    // Filled by Register, saved with the manifest, and later compared with the service's digest by
    // the sender.
    std::string m_md5;
    // Given to the sender as the listed size, so a file whose size changed between hashing and
    // sending is caught.
    std::int64_t m_size = -1;  // as hashed
    bool m_changed = false;    // no longer the regular file of the size listed
};

// An unexpected error fails the file; the upload goes on.
void AwardFileUpload::Run()
{
    m_progress.RunFile(
        m_index, [this] { Upload(); }, [this] { Fail(true); });
}

void AwardFileUpload::Upload()
{
    m_progress.SetCurrentFile(m_index);
    m_progress.ShowFileStart(m_index);
    m_progress.ShowCurrentFile(m_arrays.FileArtists[m_index], m_arrays.FileTitles[m_index]);
    m_progress.SetFileState(kFileUploading, m_index);
    m_progress.SetFileState(kFilePreparing, m_index);

    const auto registered = m_progress.RegisterFile(m_index, m_assetGuid, [this] { return Register(); });
    if (registered == UploadProgress::Registration::Cancelled) return;
    if (registered == UploadProgress::Registration::Failed) return Fail(false);

    m_progress.SetFileState(kFileUploading, m_index);
    const AwardSocketResult sent = Transfer();
    // A cancel that comes after the last byte, or for a file that needs no transfer, is still
    // honoured here, before the commit.
    if (sent == AwardSocketResult::Cancelled || (sent == AwardSocketResult::Succeeded && m_progress.CancelRequested()))
        return m_progress.CancelAndAbort(m_index, m_assetGuid);
    if (sent != AwardSocketResult::Succeeded) return Fail(true);
    m_progress.SetFileResult(m_index, kFileResultUploaded);
    m_progress.SetFileState(kFileUploaded, m_index);
    Commit();
}

// Release metadata (HOLVEN, once), digest, manifest and SaveAssetMetaData.
bool AwardFileUpload::Register()
{
    // The order of the conditions matters: the pending flag is taken for Holven alone, and the
    // call is made just when it was pending. A refusal fails this file before it is opened.
    if (m_edition == Edition::Holven && m_progress.TakeReleaseMetadataPending() &&
        SaveReleaseMetaData(m_settings.agent_token, m_settings.contact_info_xml, m_progress.UploadGuid(),
                            BuildHolvenReleaseElement(m_progress.ReleaseTitle())) != Success)
        return false;
    const ListedFile file(m_path, m_arrays.FileSizes[m_index]);
    // Stored before the failure return, so Fail can report a changed file instead of a plain
    // failure.
    m_changed = file.Changed();
    // Hashes through the descriptor ListedFile holds instead of opening the path again, so digest
    // and size belong to the same open file.
    if (file.fd() < 0 || !platform::Md5HexOfFd(file.fd(), m_md5)) {
        WriteLogError(
            "DlgUploadProgress: Unable to read the file to upload: " + (file.fd() < 0 ? file.Problem() : m_path),
            UploadProgressLocation());
        return false;
    }
    m_size = file.size();
    const std::string manifest = m_edition == Edition::Holven
                                     ? BuildHolvenUploadManifest(m_arrays, m_index, m_assetGuid)
                                     : BuildUploadManifest(m_arrays, m_index, m_assetGuid);
    // An empty manifest counts as a failure, and the service is not called with it.
    if (manifest.empty()) {
        WriteLogError("DlgUploadProgress: Failure occured in the pre upload process, Asset XML generated is blank.",
                      UploadProgressLocation());
        return false;
    }
    return SaveAssetMetaData(m_settings.agent_token, m_settings.contact_info_xml, m_progress.UploadGuid(), m_assetGuid,
                             manifest, m_md5, 0) == Success;
}

// The Force formats go over the award sender; the others are not sent at all.
AwardSocketResult AwardFileUpload::Transfer()
{
    // Succeeded without sending lets Upload go on to the commit as after a real transfer.
    if (!m_force) {
        m_progress.FinishFileProgress();
        return AwardSocketResult::Succeeded;
    }
    const bool nonProcess = UsesNonProcessServer(FileMetaTypeId(m_arrays, m_index));
    // Filled by position, so the values must keep the order of the struct's fields.
    AwardSocketTarget target{GetConnectionSettings().protocol,
                             nonProcess ? m_settings.upload_nonprocess_socket_host : m_settings.upload_socket_host,
                             nonProcess ? m_settings.upload_nonprocess_socket_port : m_settings.upload_socket_port,
                             m_settings.agent_token, m_progress.UploadGuid()};
    // The braces above replace the struct's own default, so an empty setting needs it put back.
    if (target.protocol.empty()) target.protocol = "http";

    auto lastTime = std::chrono::steady_clock::now();
    std::int64_t lastSent = 0;
    AwardSocketHooks hooks;
    // Runs inside SendFileOverSocket, while the locals held by reference are still alive. lastTime
    // and lastSent keep the previous report, so the rate covers the stretch since then and not the
    // whole file.
    hooks.progress = [&](std::int64_t sent, std::int64_t size) {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - lastTime).count();
        // Rounded down: 2 of 3 bytes shows 66. The size test avoids a division by zero.
        m_progress.ShowFilePercent(m_index, size > 0 ? static_cast<int>(sent * 100 / size) : 100);
        // The report for the last byte can follow the one before within a moment; so short a
        // stretch gives no useful rate.
        if (seconds >= 1) {
            // 3,072,000 bytes in 1.5 seconds are 3000 KB, shown as 2000 KB/s.
            m_progress.ShowRate("Transfer Rate: " +
                                std::to_string(static_cast<long long>((sent - lastSent) / 1024 / seconds)) + " KB/s");
            m_progress.ShowTimeRemaining(size, sent, sent - lastSent, seconds);
        }
        lastTime = now;
        lastSent = sent;
    };
    hooks.verifying = [this] {
        m_progress.FinishFileProgress();
        m_progress.SetFileState(kFileVerifying, m_index);
    };
    hooks.cancelled = [this] { return m_progress.CancelRequested(); };
    AwardSocketSender sender(std::move(target), m_timings, std::move(hooks));
    const AwardSocketResult sent = sender.SendFileOverSocket(m_path, m_assetGuid, m_md5, m_size);
    // Replaces the answer from Register, since the sender checked the file again when it opened
    // it.
    m_changed = sender.Changed();
    return sent;
}

void AwardFileUpload::Commit()
{
    const std::string& title = m_progress.ReleaseTitle();
    const std::string& token = m_settings.agent_token;
    const std::string& contact = m_settings.contact_info_xml;
    const std::string& upload = m_progress.UploadGuid();
    std::string fileName, mediaId;
    // Stays Failure if the callback does not run, so `sending` must be judged first: otherwise a
    // commit that was never sent would pass for a refused one.
    WebServiceResult committed = Failure;
    const auto sending = m_progress.SendCommit(m_index, [&] {
        if (m_force)
            committed = m_edition == Edition::Holven
                            ? CommitUploadHolvenForce(token, contact, upload, m_assetGuid, title, fileName)
                            : CommitUploadZephForce(token, contact, upload, m_assetGuid, title, fileName);
        else
            committed = m_edition == Edition::Holven
                            ? CommitUploadHolven(token, contact, upload, m_assetGuid, title, fileName, mediaId)
                            : CommitUploadZeph(token, contact, upload, m_assetGuid, title, fileName);
    });
    // No commit went out, so the asset can still be aborted.
    if (sending == UploadProgress::CommitSending::NotSent) return m_progress.CancelAndAbort(m_index, m_assetGuid);
    // Without the service's name for it the file cannot be placed: it stays
    // where it is, listed, until the user checked the account.
    if (sending == UploadProgress::CommitSending::Unanswered) return m_progress.CommitUnconfirmed(m_index, m_assetGuid);
    if (committed != Success) return m_progress.CommitRefused(m_index);
    // Force files end here; the name the service returned is not used for them.
    if (m_force) return m_progress.SetFileState(kFileUploaded, m_index);
    // Added before the move, so a file that cannot be placed still has its media ID collected.
    if (m_edition == Edition::Holven) m_progress.AppendMediaId(mediaId);
    PlaceInAwardFolder(fileName);
}

// Moves the committed file into the award folder under the service's name.
void AwardFileUpload::PlaceInAwardFolder(const std::string& fileName)
{
    // Each way out that leaves the file unmoved goes through NotPlaced, so it still ends as
    // uploaded.
    const std::string folder = AwardUploadFolder(m_settings.home_folder);
    if (!EnsureAwardFolder(folder)) {
        // A very long folder name is cut to fit the buffer; that shortens the message, not the
        // path in use.
        char text[4096];
        std::snprintf(text, sizeof text, "The directory %s is not available, please create to continue.",
                      folder.c_str());
        m_progress.ShowMessage(text);
        return NotPlaced(folder, fileName, AwardPlacing::FolderUnavailable);
    }
    const std::string target = AwardTargetPath(folder, fileName);
    if (target.empty()) return NotPlaced(folder, fileName, AwardPlacing::NotAPlainName);
    // A name the folder already holds is an earlier upload: never written over.
    std::error_code error;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as a
    // taken name. With the error_code a failed look-up does not throw.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
        WriteLogError("DlgUploadProgress: Unable to move " + m_path + " to " + target +
                          ": the award upload folder already holds that name, the file stays where it is.",
                      UploadProgressLocation());
        return NotPlaced(folder, fileName, AwardPlacing::NameTaken);
    }
    if (!MoveFileWithPathLimit(m_path, target)) {
        WriteLogError("DlgUploadProgress: Unable to move " + m_path + " to " + target + ": the file stays where it is.",
                      UploadProgressLocation());
        return NotPlaced(folder, fileName, AwardPlacing::MoveFailed);
    }
    m_progress.SetFileState(kFileUploaded, m_index);
}

// Queues the text instead of showing it; AwardUploadThread shows the whole list after its loop.
void AwardFileUpload::NotPlaced(const std::string& folder, const std::string& fileName, AwardPlacing why)
{
    m_progress.SetFileState(kFileUploaded, m_index);
    m_notPlaced.push_back(AwardNotPlacedText(m_arrays.FileArtists[m_index] + " - " + m_arrays.FileTitles[m_index],
                                             folder, fileName, why, m_path));
}

// `stop` is passed on as given: false after a failed registration, true after a failed transfer or
// an unexpected error.
void AwardFileUpload::Fail(bool stop)
{
    m_progress.FailAndAbort(m_index, m_assetGuid, stop, m_changed ? kFileChanged : kFileFailed);
}

void AwardUploadThread(UploadProgress& progress, Edition edition, const AwardSocketTimings& timings)
{
    std::vector<std::string> notPlaced;
    for (int i = 0; i < progress.FileCount(); ++i) {
        // The loop goes on after a cancel, so that later files get their cancelled result too.
        if (progress.CancelledBeforeStart(i, kFileResultCancelled)) continue;
        // A new object per file, so no digest, size or GUID carries over to the next.
        AwardFileUpload(progress, edition, timings, i, notPlaced).Run();
    }
    // Once, at the end: a box per file would hold the upload at each one.
    std::string message;
    // The separator is left out before the first text: A and B become A, a blank line, B.
    for (const std::string& text : notPlaced) message += (message.empty() ? "" : "\n\n") + text;
    if (!message.empty()) progress.ShowMessage(message);
}

}  // namespace

// The timings are held here by value until the loop returns, which lets each AwardFileUpload keep
// a mere reference.
void ZephUploadThread(UploadProgress& progress, AwardSocketTimings timings)
{
    AwardUploadThread(progress, Edition::Zeph, timings);
}

void HolvenUploadThread(UploadProgress& progress, AwardSocketTimings timings)
{
    AwardUploadThread(progress, Edition::Holven, timings);
}

}  // namespace plenk
