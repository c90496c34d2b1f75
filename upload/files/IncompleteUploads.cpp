#include "upload/files/IncompleteUploads.h"

#include "upload/transfer/UploadTypes.h"

#include <unistd.h>

namespace plenk {

bool IncompleteUploads::Find(const std::string& homeFolder)
{
    m_found = FindStagedUploads(homeFolder, kMaxFound);
    return !m_found.empty();
}

AsperaUploadJob IncompleteUploads::ResumeJob() const
{
    AsperaUploadJob job;
    job.resumeMode = true;
    job.fileCount = static_cast<int>(m_found.size());
    job.resume = m_found;
    return job;
}

bool IncompleteUploads::ResumeEnded(int result)
{
    if (result >= 0 || result == kUploadAllNoRelease) {
        m_found.clear();
        return false;
    }
    return result != kUploadCancelled;
}

void IncompleteUploads::DeleteFound()
{
    for (const StagedUpload& staged : m_found) unlink(staged.stagedPath.c_str());
    m_found.clear();
}

}  // namespace plenk
