#pragma once
#include "platform/crypto/OrderedFileMd5.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk::platform {

// An OrderedFileMd5 fed on a thread of its own, so hashing runs beside the
// transfer the pieces were read for instead of after it. Pieces are handed
// over with their buffers, which come back through Spare() for later reads;
// at most a few pieces wait, so memory stays flat when hashing lags behind.
class BackgroundFileMd5 final {
public:
    // `fd` stays open until FinishHex has returned.
    explicit BackgroundFileMd5(int fd);
    ~BackgroundFileMd5();
    BackgroundFileMd5(const BackgroundFileMd5&) = delete;
    BackgroundFileMd5& operator=(const BackgroundFileMd5&) = delete;

    // A buffer whose bytes have been hashed, or a new empty one.
    std::vector<char> Spare();
    // The bytes at `offset`, hashed in the background.
    void Add(std::int64_t offset, std::vector<char> piece);
    // The file now holds `end` bytes its writer put there: they are read back
    // (from the page cache they just went to) and hashed in the background,
    // so the writer neither copies them nor ever waits for the digest.
    void Grown(std::int64_t end);
    // Waits for every piece, then hashes what is still missing up to `end`:
    // the digest of the file's first `end` bytes, empty when they could not
    // all be read. Called once.
    std::string FinishHex(std::int64_t end);

private:
    struct Piece {
        std::int64_t offset;
        std::vector<char> bytes;
    };
    void Work();

    OrderedFileMd5 m_digest;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_queue;
    std::vector<std::vector<char>> m_spares;
    std::int64_t m_grownTo = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace plenk::platform
