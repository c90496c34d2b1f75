#pragma once
#include "platform/crypto/AesCbc.h"
#include "platform/fs/FileIo.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

// Decrypts an encrypted delivery (a 16-byte IV, then AES-128-CBC ciphertext)
// on a thread of its own while the delivery is still being received, reading
// the received bytes back from the part file as they arrive. The part file
// keeps the received bytes, so a broken transfer resumes from it; each new
// attempt decrypts the part already held first.
//
// The plain text goes to a private temporary file beside `plainPath` and is
// renamed to `plainPath` only when it is whole and its padding checks out, so
// a file at `plainPath` is always a complete decryption. Nothing is forced to
// disk here: the processing flushes the plain file once, before placing it;
// writeback starts as the plain text is written, so that flush finds little
// left to do.
class DecryptAlong final {
public:
    // `sourceFd`: the part file, readable with pread, open until Finish or
    // destruction.
    DecryptAlong(int sourceFd, const platform::Aes128Key& key, std::string plainPath);
    // Stops; an unfinished plain file is removed.
    ~DecryptAlong();
    DecryptAlong(const DecryptAlong&) = delete;
    DecryptAlong& operator=(const DecryptAlong&) = delete;

    // The part file now holds `end` bytes.
    void Grown(std::int64_t end);
    // Decrypts the part file's first `end` bytes to their end and places the
    // plain file; false (and nothing at `plainPath`) when the bytes do not
    // decrypt (a wrong pass phrase shows as bad padding) or a file step fails.
    bool Finish(std::int64_t end);

private:
    void Work();
    bool Step(std::int64_t available);
    void Discard();

    int m_sourceFd;
    int m_plainFd = -1;
    std::string m_plainPath, m_tempPath;
    platform::Aes128Key m_key;
    std::unique_ptr<platform::Aes128CbcDecryptor> m_cipher;  // once the IV is read
    std::int64_t m_decrypted = 0;                            // source bytes taken so far
    std::vector<std::uint8_t> m_in, m_out;
    std::int64_t m_written = 0;  // plain bytes written
    std::unique_ptr<platform::WritebackKick> m_writeback;
    bool m_failed = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int64_t m_available = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace plenk
