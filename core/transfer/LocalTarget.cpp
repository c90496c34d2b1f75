#include "core/transfer/LocalTarget.h"

#include "core/log/Log.h"
#include "platform/fs/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

// The digest and the decryption hear of appended bytes in steps of this size.
constexpr std::size_t kBatch = 1 << 20;

}  // namespace

LocalTarget::LocalTarget(const std::string& path, std::int64_t fileSize, Start start) : m_path(path)
{
    // No O_APPEND: a route that writes at offsets (SFTP) must land where it
    // says. Readable, so the part already held can be hashed.
    m_fd = platform::OpenOwnFile(path, O_RDWR | O_CREAT);
    if (m_fd < 0) {
        const int error = errno;
        WriteLogError("CDLGDOWNLOAD: DlgDownload: Cannot open the download's file " + path + ": " +
                          platform::WhyNotOpened(path, error),
                      PLENK_LOCATION("DlgDownload"));
        m_cannotOpen = true;
        return;
    }
    struct stat st {};
    m_held = fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    if (start == Start::Resume && m_held >= 0 && m_held <= fileSize && lseek(m_fd, m_held, SEEK_SET) == m_held) {
        m_end = m_held;
        m_digest = std::make_unique<platform::BackgroundFileMd5>(m_fd);
        m_digest->Grown(m_held);  // the part already held is hashed while the rest comes
        m_told = m_held;
        return;
    }
    if (!Restart()) {
        close(m_fd);
        m_fd = -1;
    }
}

LocalTarget::~LocalTarget()
{
    m_digest.reset();  // its thread may still read the file
    m_decrypt.reset();
    OPENSSL_cleanse(m_key.data(), m_key.size());
    if (m_fd >= 0) close(m_fd);
}

bool LocalTarget::Append(const char* data, std::size_t size)
{
    if (!platform::WriteAll(m_fd, data, size)) return false;
    m_end += static_cast<std::int64_t>(size);
    // The digest and the decryption read the new bytes back from the page
    // cache on their own threads, told every batch.
    if (m_end - m_told >= static_cast<std::int64_t>(kBatch)) {
        m_digest->Grown(m_end);
        if (m_decrypt) m_decrypt->Grown(m_end);
        m_told = m_end;
    }
    return true;
}

void LocalTarget::DecryptInto(const std::string& plainPath, const std::string& passPhrase)
{
    if (m_fd < 0 || plainPath.empty() || passPhrase.empty()) return;
    m_plainPath = plainPath;
    m_key = platform::DeliveryKey(passPhrase);
    m_decrypt = std::make_unique<DecryptAlong>(m_fd, m_key, m_plainPath);
    m_decrypt->Grown(m_end);
}

bool LocalTarget::Restart()
{
    m_held = m_end = m_told = 0;
    m_digest.reset();
    const bool decrypting = m_decrypt != nullptr;
    m_decrypt.reset();
    if (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0) return false;
    m_digest = std::make_unique<platform::BackgroundFileMd5>(m_fd);
    if (decrypting) m_decrypt = std::make_unique<DecryptAlong>(m_fd, m_key, m_plainPath);
    return true;
}

TransferResult LocalTarget::Close(TransferResult result)
{
    if (m_fd < 0) return result;
    if (result == TransferResult::Done) {
        struct stat st {};
        if (fstat(m_fd, &st) == 0) {
            m_md5 = m_digest->FinishHex(st.st_size);
            if (m_decrypt) m_decrypt->Finish(st.st_size);  // else the processing decrypts the file
        }
    }
    m_digest.reset();
    m_decrypt.reset();
    const bool closed = close(m_fd) == 0;
    m_fd = -1;
    return result == TransferResult::Done && !closed ? TransferResult::Failed : result;
}

}  // namespace plenk
