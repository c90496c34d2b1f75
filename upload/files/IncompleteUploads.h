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
    // folders and other names stay untouched) whose file was not committed,
    // and the files of a noted upload that it never staged. True when there
    // is one, or a noted release is still to be committed.
    bool Find(const std::string& homeFolder);
    const std::vector<StagedUpload>& Found() const { return m_found; }
    // What the last Find returned: there is something to resume.
    bool Pending() const { return m_pending; }
    // Files whose commit went out before the stop and was never answered:
    // the service may hold them, so they are not sent again.
    const std::vector<std::string>& Unconfirmed() const { return m_unconfirmed; }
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

    // Deletes exactly the found copies and the notes of their uploads (a
    // failed deletion is ignored) and forgets them.
    void DeleteFound();

private:
    void RemoveSettledCopies();

    std::string m_home;
    bool m_pending = false;
    std::vector<StagedUpload> m_found;
    std::vector<AsperaUploadRecord> m_records;
    std::vector<std::string> m_settledCopies;
    std::vector<std::string> m_unconfirmed;
};

// The message that names the files whose commit may stand: each on a line of its own.
std::string UnconfirmedCommitsText(const std::vector<std::string>& titles);

}  // namespace plenk
