/*
 * Decrypts a growing part file on a worker thread and gives the plain text its final name only at
 * the end. Grown raises the byte count the worker waits for, and Step takes the source from where
 * the last call stopped. Finish stops the worker, runs the remaining Step itself and renames the
 * temporary file. The mutex covers the byte count, the stop flag and the worker's failure flag;
 * cipher, buffers and descriptor have no lock, so they may be touched elsewhere only after the
 * join.
 */
#include "core/transfer/DecryptAlong.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr std::int64_t kBlock = 1 << 20;
constexpr std::int64_t kIvSize = platform::Aes128CbcDecryptor::kBlockSize;

}  // namespace

DecryptAlong::DecryptAlong(int sourceFd, const platform::Aes128Key& key, std::string plainPath)
    : m_sourceFd(sourceFd), m_plainPath(std::move(plainPath)), m_key(key)
{
    unlink(m_plainPath.c_str());  // a plain file from an earlier attempt is made again
    m_plainFd = platform::CreateTempBeside(m_plainPath, m_tempPath);
    m_failed = m_plainFd < 0;
    m_writeback = std::make_unique<platform::WritebackKick>(m_plainFd, 0);
    // Started last, since Work uses the members set above. If the temporary file could not be
    // made, m_failed is already set, Work returns at once and Finish gives false.
    m_thread = std::thread([this] {
        if (RunGuarded([this] { Work(); }, "Decrypting " + m_plainPath, PLENK_LOCATION("DecryptAlong"))) return;
        std::lock_guard lock(m_mutex);
        m_failed = true;
    });
}

DecryptAlong::~DecryptAlong()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The worker may still be writing to m_plainFd, so it must end before Discard closes it.
    if (m_thread.joinable()) m_thread.join();
    Discard();
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

void DecryptAlong::Grown(std::int64_t end)
{
    {
        std::lock_guard lock(m_mutex);
        m_available = end;
    }
    m_changed.notify_all();
}

void DecryptAlong::Work()
{
    std::unique_lock lock(m_mutex);
    std::int64_t taken = 0;  // the end the last step went to
    while (!m_failed) {
        m_changed.wait(lock, [&] { return m_stopping || m_available > taken; });
        if (m_stopping) return;
        // The count is copied because the lock is released during Step: Grown can then raise it
        // without waiting for the decryption, and the next wait sees it above `taken`.
        const std::int64_t available = taken = m_available;
        lock.unlock();
        const bool ok = Step(available);
        lock.lock();
        m_failed = !ok;
    }
}

// Decrypts the source bytes up to `available` that are not decrypted yet.
bool DecryptAlong::Step(std::int64_t available)
{
    try {
        if (!m_cipher) {
            // Success, not failure: with 10 bytes there, nothing is consumed and the next call
            // tries again from offset 0.
            if (available < kIvSize) return true;  // the IV is not whole yet
            platform::Aes128Key iv{};
            if (!platform::ReadAt(m_sourceFd, 0, iv.data(), iv.size())) return false;
            m_cipher = std::make_unique<platform::Aes128CbcDecryptor>(m_key, iv);
            m_decrypted = kIvSize;
        }
        if (m_in.empty()) {
            m_in.resize(kBlock);
            // One block more than the input, as a CBC decryptor can hold a block back and release
            // it with the next chunk.
            m_out.resize(kBlock + kIvSize);
        }
        while (m_decrypted < available) {
            // With 2500000 bytes available and only the IV taken, the reads are 1048576, 1048576
            // and 402832 bytes.
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, available - m_decrypted));
            if (!platform::ReadAt(m_sourceFd, m_decrypted, m_in.data(), want)) return false;
            const std::size_t plain = m_cipher->Update(m_in.data(), want, m_out.data());
            if (!platform::WriteAll(m_plainFd, m_out.data(), plain)) return false;
            m_written += static_cast<std::int64_t>(plain);
            m_writeback->Written(m_written);
            m_decrypted += static_cast<std::int64_t>(want);
        }
        return true;
    } catch (const platform::CryptoError&) {
        return false;
    }
}

// Whatever the worker left undone is decrypted here on the caller's thread. The smallest length
// accepted is 32; 40 is refused because 24 bytes after the IV are not whole blocks.
bool DecryptAlong::Finish(std::int64_t end)
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();

    // A whole encrypted file is the IV and at least one full block.
    bool whole = !m_failed && end >= 2 * kIvSize && (end - kIvSize) % kIvSize == 0 && Step(end);
    if (whole) {
        try {
            std::uint8_t tail[kIvSize];
            const std::size_t size = m_cipher->Finish(tail);
            whole = platform::WriteAll(m_plainFd, tail, size);
        } catch (const platform::CryptoError&) {
            whole = false;  // bad padding: the pass phrase does not fit the delivery
        }
    }
    // On disk before it takes its name: processing trusts a plain file of that name to be whole.
    whole = whole && fchmod(m_plainFd, 0644) == 0 && fsync(m_plainFd) == 0;
    const int fd = m_plainFd;
    m_plainFd = -1;
    // close stands first so that it runs even when an earlier step failed; the rename happens only
    // if everything before it succeeded.
    whole = (fd >= 0 && close(fd) == 0) && whole && rename(m_tempPath.c_str(), m_plainPath.c_str()) == 0;
    if (whole) m_tempPath.clear();
    Discard();
    return whole;
}

void DecryptAlong::Discard()
{
    if (m_plainFd >= 0) close(m_plainFd);
    m_plainFd = -1;
    if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
    m_tempPath.clear();
}

}  // namespace plenk
