#include "core/transfer/LocalTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

LocalTarget::LocalTarget(const std::string& path, std::int64_t fileSize, Start start) : m_path(path)
{
    // No O_APPEND: a route that writes at offsets (SFTP) must land where it says.
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_cannotOpen = true;
        return;
    }
    struct stat st {};
    m_held = fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    if (start == Start::Resume && m_held >= 0 && m_held <= fileSize && lseek(m_fd, m_held, SEEK_SET) == m_held) return;
    if (!Restart()) {
        close(m_fd);
        m_fd = -1;
    }
}

LocalTarget::~LocalTarget()
{
    if (m_fd >= 0) close(m_fd);
}

bool LocalTarget::Restart()
{
    m_held = 0;
    return ftruncate(m_fd, 0) == 0 && lseek(m_fd, 0, SEEK_SET) == 0;
}

TransferResult LocalTarget::Close(TransferResult result)
{
    if (m_fd < 0) return result;
    bool flushed = fsync(m_fd) == 0;
    flushed = close(m_fd) == 0 && flushed;
    m_fd = -1;
    return result == TransferResult::Done && !flushed ? TransferResult::Failed : result;
}

}  // namespace plenk
