/*
 * The constructor settles once whether a file may be used: it opens the path, reads its size and
 * compares that with the listed one, and each failure leaves a reason for the log.
 */
#include "upload/transfer/ListedFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace plenk {

ListedFile::ListedFile(const std::string& path, std::int64_t listedSize) : m_file(path)
{
    // Saved at once, because the stat below may overwrite errno.
    const int openError = errno;
    struct stat info {};
    if (m_file.fd() < 0) {
        m_changed = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        m_problem = m_changed ? path + " is no longer a regular file" : path + ": " + std::strerror(openError);
        return;
    }
    if (fstat(m_file.fd(), &info) != 0) {
        m_problem = path + ": " + std::strerror(errno);
        return;
    }
    m_size = info.st_size;
    if (listedSize >= 0 && m_size != listedSize) {
        m_changed = true;
        m_problem = path + " holds " + std::to_string(m_size) + " bytes, not the " + std::to_string(listedSize) +
                    " it had when it was listed";
        return;
    }
    m_usable = true;
}

}  // namespace plenk
