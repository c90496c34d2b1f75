#pragma once
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/AsperaUploadProgress.h"
#include "upload/transfer/AsperaUploadRecord.h"

#include <cstddef>
#include <string>
#include <vector>

namespace plenk {

// The accelerated uploads an earlier run left unfinished: the copies staged
// in <home>/data/tmp/upload/ASPERA/ and the notes of uploads stopped before
// their end, which the release page finds after a log-in and then sends
// again or deletes.
class IncompleteUploads {
public:
    static constexpr std::size_t kMaxFound = 100;

    // The files to send: the staged copies (the first 100 in listing order;
    // folders and other names stay untouched) whose file was not committed
    // and that their upload's note, when there is one, still lists, and the
    // files of a noted upload that it never staged. True when there is one,
    // or a noted release is still to be committed. The copies of an upload
    // whose note was set aside are left as they are.
    bool Find(const std::string& homeFolder);
    const std::vector<StagedUpload>& Found() const { return m_found; }
    // What the last Find returned: there is something to resume.
    bool Pending() const { return m_pending; }
    // What stands at the service whatever the user answers: the files whose
    // commit, and the releases whose commit, went out before the stop and
    // were never answered. Empty when there is nothing to tell.
    std::string UnconfirmedText() const;
    // The offer to resume: it names every file it would send.
    std::string OfferQuestion() const;
    void Clear();

    // The accelerated window's job that sends the found files again and
    // commits the releases still due.
    AsperaUploadJob ResumeJob() const;

    // Takes the resume window's result. A complete resume (a release id, or
    // every file sent without a release) forgets the copies: the window
    // deleted each committed one, and what is left stays for a later
    // attempt. Any other end keeps them; true when the sender is to be told
    // of an error, which is every end but a cancel. The copies of files
    // committed (or whose commit went out) before the stop go either way.
    bool ResumeEnded(int result);

    // Deletes exactly the found copies, the copies the notes settle and the
    // notes (a failed deletion is ignored) and forgets them; with nothing
    // found, this settles what the notes left. What the deleted notes leave
    // at the service outside any release is returned as a text to show
    // (empty: nothing).
    std::string DeleteFound();

private:
    void RemoveSettledCopies();

    std::string m_home;
    bool m_pending = false;
    std::vector<StagedUpload> m_found;
    std::vector<AsperaUploadRecord> m_records;
    std::vector<std::string> m_settledCopies;
    std::vector<std::string> m_unconfirmed;        // titles
    std::vector<std::string> m_releaseUnanswered;  // titles of the files of such releases
    std::vector<std::string> m_outsideRelease;     // committed, their release still due
};

}  // namespace plenk
