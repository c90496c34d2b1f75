#include "upload/files/IncompleteUploads.h"

#include "core/log/Log.h"
#include "upload/transfer/UploadTypes.h"

#include <algorithm>
#include <unistd.h>

namespace plenk {
namespace {

const AsperaUploadRecord* RecordOfToken(const std::vector<AsperaUploadRecord>& records, const std::string& token)
{
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const AsperaUploadRecord& record) { return record.uploadToken == token; });
    return found == records.end() ? nullptr : &*found;
}

const RecordedFile* FileOf(const AsperaUploadRecord& record, const std::string& assetGuid)
{
    const auto found = std::find_if(record.files.begin(), record.files.end(),
                                    [&](const RecordedFile& file) { return file.assetGuid == assetGuid; });
    return found == record.files.end() ? nullptr : &*found;
}

}  // namespace

void IncompleteUploads::Clear()
{
    m_found.clear();
    m_records.clear();
    m_settledCopies.clear();
    m_unconfirmed.clear();
    m_pending = false;
}

bool IncompleteUploads::Find(const std::string& homeFolder)
{
    Clear();
    m_home = homeFolder;
    m_records = LoadAsperaUploadRecords(homeFolder);
    for (StagedUpload& staged : FindStagedUploads(homeFolder, kMaxFound)) {
        const AsperaUploadRecord* record = RecordOfToken(m_records, staged.uploadToken);
        if (record && (record->IsCommitted(staged.assetGuid) || record->IsCommitSent(staged.assetGuid))) {
            // Committed, or perhaps committed: never offered, never committed again.
            m_settledCopies.push_back(staged.stagedPath);
            continue;
        }
        if (const RecordedFile* file = record ? FileOf(*record, staged.assetGuid) : nullptr) {
            staged.artist = file->artist;
            staged.source = file->source;
        }
        m_found.push_back(std::move(staged));
    }
    bool releaseDue = false;
    for (const AsperaUploadRecord& record : m_records) {
        for (const RecordedFile& file : record.files) {
            if (record.IsCommitSent(file.assetGuid)) {
                m_unconfirmed.push_back(file.title.empty() ? file.source : file.title);
                WriteLogError("DlgUpload: The commit of " + record.uploadToken + "/" + file.assetGuid +
                                  " was sent before the program stopped and never answered; the service may hold "
                                  "it, so it is not sent again.",
                              PLENK_LOCATION("IncompleteUploads"));
                continue;
            }
            const bool staged = std::any_of(m_found.begin(), m_found.end(), [&](const StagedUpload& found) {
                return found.uploadToken == record.uploadToken && found.assetGuid == file.assetGuid;
            });
            if (staged || record.IsCommitted(file.assetGuid) || m_found.size() >= kMaxFound) continue;
            // Registered by its upload and never staged: sent from the user's file.
            StagedUpload unsent;
            unsent.uploadToken = record.uploadToken;
            unsent.assetGuid = file.assetGuid;
            unsent.title = file.title;
            unsent.artist = file.artist;
            unsent.extension = file.extension;
            unsent.size = file.size;
            unsent.source = file.source;
            m_found.push_back(std::move(unsent));
        }
        releaseDue = releaseDue || (record.isRelease && !record.releaseSent && !record.committed.empty());
    }
    m_pending = !m_found.empty() || releaseDue;
    return m_pending;
}

AsperaUploadJob IncompleteUploads::ResumeJob() const
{
    AsperaUploadJob job;
    job.resumeMode = true;
    job.fileCount = static_cast<int>(m_found.size());
    job.resume = m_found;
    job.records = m_records;
    return job;
}

bool IncompleteUploads::ResumeEnded(int result)
{
    RemoveSettledCopies();
    if (result >= 0 || result == kUploadAllNoRelease) {
        Clear();
        return false;
    }
    return result != kUploadCancelled;
}

void IncompleteUploads::DeleteFound()
{
    RemoveSettledCopies();
    for (const StagedUpload& staged : m_found)
        if (!staged.stagedPath.empty()) unlink(staged.stagedPath.c_str());
    for (const AsperaUploadRecord& record : m_records) RemoveAsperaUploadRecord(m_home, record.uploadToken);
    Clear();
}

std::string UnconfirmedCommitsText(const std::vector<std::string>& titles)
{
    std::string text =
        "These files were being committed when the program stopped, and PLENK never answered. PLENK may "
        "already have them, so they were not sent again; if they are missing from your release, upload them again:";
    for (const std::string& title : titles) text += "\n" + title;
    return text;
}

void IncompleteUploads::RemoveSettledCopies()
{
    for (const std::string& path : m_settledCopies) unlink(path.c_str());
    m_settledCopies.clear();
}

}  // namespace plenk
