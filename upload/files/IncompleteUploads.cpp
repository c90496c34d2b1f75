/*
 * Works out what an earlier run left unfinished, so that it can be sent on or thrown away. Find
 * compares the upload notes with the staged copies on disk and sorts the files into those still to
 * send, those whose commit went unanswered and those committed without their release. The message
 * texts and ResumeJob only read these lists, so Find has to run first. Afterwards ResumeEnded or
 * DeleteFound removes leftover copies and empties the lists. A file whose note shows a sent commit
 * is not offered again, because a second commit could duplicate it.
 */
#include "upload/files/IncompleteUploads.h"

#include "core/log/Log.h"
#include "upload/transfer/UploadTypes.h"

#include <algorithm>
#include <unistd.h>

namespace plenk {
namespace {

// The result points into the vector, so it holds only as long as the records are not changed; null
// when no note has the token.
const AsperaUploadRecord* RecordOfToken(const std::vector<AsperaUploadRecord>& records, const std::string& token)
{
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const AsperaUploadRecord& record) { return record.uploadToken == token; });
    return found == records.end() ? nullptr : &*found;
}

// Null means that the note does not list the asset, which Find treats as an aborted file.
const RecordedFile* FileOf(const AsperaUploadRecord& record, const std::string& assetGuid)
{
    const auto found = std::find_if(record.files.begin(), record.files.end(),
                                    [&](const RecordedFile& file) { return file.assetGuid == assetGuid; });
    return found == record.files.end() ? nullptr : &*found;
}

// The noted upload that lists `path` as a file's source.
const AsperaUploadRecord* RecordSendingFrom(const std::vector<AsperaUploadRecord>& records, const std::string& path)
{
    for (const AsperaUploadRecord& record : records)
        for (const RecordedFile& file : record.files)
            if (file.source == path) return &record;
    return nullptr;
}

std::string NameOf(const RecordedFile& file) { return file.title.empty() ? file.source : file.title; }

// `heading`, then each name on a line of its own; nothing without names.
std::string NamedList(const std::string& heading, const std::vector<std::string>& names)
{
    // Empty text instead of a lone heading; Paragraphs then leaves the part out.
    if (names.empty()) return {};
    std::string text = heading;
    for (const std::string& name : names) text += "\n" + name;
    return text;
}

std::string Paragraphs(const std::vector<std::string>& parts)
{
    std::string text;
    // The blank line goes only between parts that have text: "A", "" and "B" give "A", one blank
    // line, "B".
    for (const std::string& part : parts)
        if (!part.empty()) text += (text.empty() ? "" : "\n\n") + part;
    return text;
}

}  // namespace

// Resets the results of a search but keeps m_home, which the next Find sets again.
void IncompleteUploads::Clear()
{
    m_found.clear();
    m_records.clear();
    m_settledCopies.clear();
    m_unconfirmed.clear();
    m_releaseUnanswered.clear();
    m_outsideRelease.clear();
    m_pending = false;
}

bool IncompleteUploads::Find(const std::string& homeFolder)
{
    // Without this a second search would add to the lists of the first.
    Clear();
    m_home = homeFolder;
    std::vector<std::string> setAside;
    m_records = LoadAsperaUploadRecords(homeFolder, &setAside);
    for (StagedUpload& staged : FindStagedUploads(homeFolder, kMaxFound)) {
        // With its note set aside, nothing tells whether this file was already committed, so the
        // copy is neither offered nor deleted.
        if (std::find(setAside.begin(), setAside.end(), staged.uploadToken) != setAside.end()) {
            WriteLogError("DlgUpload: Leaving " + staged.stagedPath + " alone: the note of its upload was set aside.",
                          PLENK_LOCATION("IncompleteUploads"));
            continue;
        }
        const AsperaUploadRecord* record = RecordOfToken(m_records, staged.uploadToken);
        if (!record) {
            // A copy an earlier upload left, sent again by a noted upload of
            // its own: that upload's note decides for it.
            if (const AsperaUploadRecord* sending = RecordSendingFrom(m_records, staged.stagedPath)) {
                record = sending;
                staged.uploadToken = sending->uploadToken;
            }
        }
        // Null has two causes, no note at all or a note without this file. The test below
        // separates them by looking at the record first: a copy without a note is still offered.
        const RecordedFile* file = record ? FileOf(*record, staged.assetGuid) : nullptr;
        // Committed, perhaps committed, or aborted (its note no longer lists
        // it): never offered, never committed again.
        if (record && (!file || record->IsCommitted(staged.assetGuid) || record->IsCommitSent(staged.assetGuid))) {
            // Only remembered here; RemoveSettledCopies deletes the copy once a resume has ended
            // or the user discards the uploads.
            m_settledCopies.push_back(staged.stagedPath);
            continue;
        }
        if (file) {
            staged.artist = file->artist;
            staged.source = file->source;
        }
        m_found.push_back(std::move(staged));
    }
    // The first pass started from the copies on disk. This one starts from the notes and picks up
    // files that have no copy, as well as releases still open.
    bool releaseDue = false;
    for (const AsperaUploadRecord& record : m_records) {
        for (const RecordedFile& file : record.files) {
            // Tested ahead of IsCommitted, so an unanswered commit is reported to the user and the
            // file is not queued again.
            if (record.IsCommitSent(file.assetGuid)) {
                m_unconfirmed.push_back(NameOf(file));
                WriteLogError("DlgUpload: The commit of " + record.uploadToken + "/" + file.assetGuid +
                                  " was sent before the program stopped and never answered; the service may hold "
                                  "it, so it is not sent again.",
                              PLENK_LOCATION("IncompleteUploads"));
                continue;
            }
            if (record.IsCommitted(file.assetGuid)) {
                // For a committed file only the release can still be open: sent without an answer,
                // or not sent yet. Files of uploads that are not releases need nothing more.
                if (record.isRelease && record.releaseSent) m_releaseUnanswered.push_back(NameOf(file));
                if (record.isRelease && !record.releaseSent) m_outsideRelease.push_back(NameOf(file));
                continue;
            }
            // Token and asset GUID must both match, or a file found in the first pass would be
            // listed twice.
            const bool staged = std::any_of(m_found.begin(), m_found.end(), [&](const StagedUpload& found) {
                return found.uploadToken == record.uploadToken && found.assetGuid == file.assetGuid;
            });
            if (staged || m_found.size() >= kMaxFound) continue;
            // Registered by its upload and never staged: sent from the user's file.
            StagedUpload unsent;
            // stagedPath is left empty on purpose: DeleteFound skips such entries, so the user's
            // own file in source is not deleted.
            unsent.uploadToken = record.uploadToken;
            unsent.assetGuid = file.assetGuid;
            unsent.title = file.title;
            unsent.artist = file.artist;
            unsent.extension = file.extension;
            unsent.size = file.size;
            unsent.source = file.source;
            m_found.push_back(std::move(unsent));
        }
        if (record.releaseSent)
            WriteLogError("DlgUpload: The release commit of " + record.uploadToken +
                              " was sent before the program stopped; the service may have made the release.",
                          PLENK_LOCATION("IncompleteUploads"));
        // A release is due only when at least one of its files is committed; one such upload is
        // enough for the whole search.
        releaseDue = releaseDue || (record.isRelease && !record.releaseSent && !record.committed.empty());
    }
    // A release with both of its files committed but its own commit unsent leaves m_found empty,
    // yet it is still pending through releaseDue.
    m_pending = !m_found.empty() || releaseDue;
    return m_pending;
}

// Empty when neither list has names, so the caller can tell that there is nothing to report.
std::string IncompleteUploads::UnconfirmedText() const
{
    return Paragraphs({
        NamedList("These files were being committed when the program stopped, and PLENK never answered. PLENK may "
                  "already have them, so they were not sent again; check your account, and if they are missing, "
                  "upload them again:",
                  m_unconfirmed),
        NamedList("The release of these files was being committed when the program stopped. PLENK may have made "
                  "it; check your account:",
                  m_releaseUnanswered),
    });
}

std::string IncompleteUploads::OfferQuestion() const
{
    std::vector<std::string> names;
    for (const StagedUpload& found : m_found)
        names.push_back(found.source.empty() ? found.title : found.title + " (" + found.source + ")");
    std::string question = "You have incomplete uploads!\nWould you like to complete them now?";
    const std::string files = NamedList("These files will be sent:", names);
    const std::string release =
        NamedList("These files are already on PLENK; their release will be committed:", m_outsideRelease);
    // The question is always present; the two lists drop out when they have no names.
    return Paragraphs({question, files, release});
}

AsperaUploadJob IncompleteUploads::ResumeJob() const
{
    AsperaUploadJob job;
    job.resumeMode = true;
    // May be 0 when only a release commit remains; the records passed along below carry that work.
    // The lists are not moved out, since ResumeEnded and DeleteFound still need them.
    job.fileCount = static_cast<int>(m_found.size());
    job.resume = m_found;
    job.records = m_records;
    return job;
}

bool IncompleteUploads::ResumeEnded(int result)
{
    RemoveSettledCopies();
    // Results from 0 up and kUploadAllNoRelease count as finished and empty the lists. For the
    // remaining results the lists stay, and the answer is true unless the run was cancelled.
    if (result >= 0 || result == kUploadAllNoRelease) {
        Clear();
        return false;
    }
    return result != kUploadCancelled;
}

std::string IncompleteUploads::DeleteFound()
{
    RemoveSettledCopies();
    // Entries taken from a note alone have no staged copy and are passed over.
    for (const StagedUpload& staged : m_found)
        if (!staged.stagedPath.empty()) unlink(staged.stagedPath.c_str());
    // Goes through every loaded note, not just those with files in m_found, and relies on the home
    // folder Find stored.
    for (const AsperaUploadRecord& record : m_records) RemoveAsperaUploadRecord(m_home, record.uploadToken);
    // Has to be built before Clear, which empties the list of names it uses.
    const std::string standing = NamedList(
        "These files reached PLENK before the program stopped, but their release was not committed:", m_outsideRelease);
    Clear();
    return standing;
}

void IncompleteUploads::RemoveSettledCopies()
{
    for (const std::string& path : m_settledCopies) unlink(path.c_str());
    // Emptied so that a later call does not try the same paths again; a failed unlink is not
    // reported.
    m_settledCopies.clear();
}

}  // namespace plenk
