#pragma once
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/AsperaUploadProgress.h"

#include <cstddef>
#include <string>
#include <vector>

namespace plenk {

// The accelerated uploads an earlier run left staged in
// <home>/data/tmp/upload/ASPERA/, which the release page finds after a
// log-in and then sends again or deletes.
class IncompleteUploads {
public:
    static constexpr std::size_t kMaxFound = 100;

    // The staged copies, the first 100 in listing order (folders and other
    // names stay untouched); true when there is at least one.
    bool Find(const std::string& homeFolder);
    const std::vector<StagedUpload>& Found() const { return m_found; }
    void Clear() { m_found.clear(); }

    // The accelerated window's job that sends the found copies again.
    AsperaUploadJob ResumeJob() const;

    // Takes the resume window's result. A complete resume (a release id, or
    // every file sent without a release) forgets the copies: the window
    // deleted each committed one, and what is left stays for a later
    // attempt. Any other end keeps them; true when the sender is to be told
    // of an error, which is every end but a cancel.
    bool ResumeEnded(int result);

    // Deletes exactly the found copies (a failed deletion is ignored) and
    // forgets them.
    void DeleteFound();

private:
    std::vector<StagedUpload> m_found;
};

}  // namespace plenk
