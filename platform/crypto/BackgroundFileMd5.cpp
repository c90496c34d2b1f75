/*
 * Computes a file's MD5 on a worker thread while the file is still being written. Callers queue
 * pieces with Add or report a new end with Grown; Work passes both to m_digest, and FinishHex ends
 * the thread and completes the digest. The mutex guards the queue, the spares and the flags, while
 * m_digest belongs to the worker until it is joined.
 */
#include "platform/crypto/BackgroundFileMd5.h"

#include <algorithm>

namespace plenk::platform {
namespace {

// When this many pieces wait, Add blocks, which bounds the memory held.
constexpr std::size_t kMaxQueued = 4;

}  // namespace

// Work starts at once, so the members it uses must be declared before m_thread.
BackgroundFileMd5::BackgroundFileMd5(int fd) : m_digest(fd), m_thread([this] { Work(); }) {}

BackgroundFileMd5::~BackgroundFileMd5()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// Returns a used buffer for refilling, or an empty vector when there is none.
std::vector<char> BackgroundFileMd5::Spare()
{
    std::lock_guard lock(m_mutex);
    if (m_spares.empty()) return {};
    std::vector<char> spare = std::move(m_spares.back());
    m_spares.pop_back();
    return spare;
}

void BackgroundFileMd5::Add(std::int64_t offset, std::vector<char> piece)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kMaxQueued; });
    m_queue.push_back({offset, std::move(piece)});
    m_changed.notify_all();
}

void BackgroundFileMd5::Grown(std::int64_t end)
{
    {
        std::lock_guard lock(m_mutex);
        m_grownTo = std::max(m_grownTo, end);
    }
    m_changed.notify_all();
}

std::string BackgroundFileMd5::FinishHex(std::int64_t end)
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    // The join has ended the worker's use of m_digest, so no lock is needed.
    m_digest.HashFileUpTo(end);
    return m_digest.FinishHex();
}

void BackgroundFileMd5::Work()
{
    std::unique_lock lock(m_mutex);
    std::int64_t readBackTo = 0;
    for (;;) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_grownTo > readBackTo || m_stopping; });
        // Queued pieces go before reading back from the file.
        if (m_queue.empty() && m_grownTo > readBackTo) {
            readBackTo = m_grownTo;
            lock.unlock();
            m_digest.HashFileUpTo(readBackTo);
            lock.lock();
            continue;
        }
        if (m_queue.empty()) return;  // stopping, with every piece hashed
        Piece piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_changed.notify_all();
        // Hashing runs unlocked so callers can go on queueing.
        lock.unlock();
        m_digest.Add(piece.offset, piece.bytes.data(), piece.bytes.size());
        lock.lock();
        m_spares.push_back(std::move(piece.bytes));
    }
}

}  // namespace plenk::platform
