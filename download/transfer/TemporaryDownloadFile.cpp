/*
 * Opens a route's partial file for appending, measures what it already holds and, on Close, lets a
 * finished transfer count as done only once its bytes are flushed.
 */
#include "download/transfer/TemporaryDownloadFile.h"

#include "download/transfer/SocketDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

TemporaryDownloadFile::TemporaryDownloadFile(const std::string& path, std::int64_t fileSize)
{
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_cannotOpen = true;
        return;
    }
    struct stat st {};
    m_held = fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    // With a fileSize of 1000, a file of 400 or 1000 bytes is kept; 1001, or -1 from a failed
    // fstat, goes on to the truncation.
    if (m_held >= 0 && m_held <= fileSize) return;
    m_held = 0;
    if (ftruncate(m_fd, 0) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

TemporaryDownloadFile::~TemporaryDownloadFile()
{
    if (m_fd >= 0) close(m_fd);
}

int TemporaryDownloadFile::Close(int result)
{
    if (m_fd < 0) return result;
    bool flushed = fsync(m_fd) == 0;
    // close stands first in the && so that the descriptor is released even when fsync failed.
    flushed = close(m_fd) == 0 && flushed;
    m_fd = -1;
    return result == kDownloadDone && !flushed ? kDownloadFailed : result;
}

}  // namespace plenk
