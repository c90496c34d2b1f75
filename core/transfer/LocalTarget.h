#pragma once
#include "core/transfer/DecryptAlong.h"
#include "core/transfer/TransferResult.h"
#include "platform/crypto/AesCbc.h"
#include "platform/crypto/BackgroundFileMd5.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plenk {

// The local file every download route writes through. It opens after the
// bytes an earlier route or attempt left, so the route goes on from there,
// or empty when the route cannot resume; a file longer than the announced
// size cannot be a part of the delivery and is emptied too.
//
// Bytes stored with Append are hashed beside the transfer on a thread of
// its own, read back from the page cache they just went to (the part already
// held too), so the receiving thread never copies them nor waits for the
// digest, and a done transfer knows the whole file's MD5.
class LocalTarget final {
public:
    enum class Start { Resume, Fresh };

    LocalTarget(const std::string& path, std::int64_t fileSize, Start start = Start::Resume);
    ~LocalTarget();
    LocalTarget(const LocalTarget&) = delete;
    LocalTarget& operator=(const LocalTarget&) = delete;

    bool ready() const { return m_fd >= 0; }
    bool cannotOpen() const { return m_cannotOpen; }  // as opposed to: opened, but not emptied
    int fd() const { return m_fd; }
    std::int64_t held() const { return m_held; }  // bytes in it when it was opened
    const std::string& path() const { return m_path; }

    // Writes at the end and hashes the bytes; false when the write failed.
    bool Append(const char* data, std::size_t size);

    // An encrypted delivery: decrypts it into `plainPath` beside the transfer,
    // the part already held first (see DecryptAlong); after a done Close a
    // file at `plainPath` is the whole plain text. Nothing without a pass phrase.
    void DecryptInto(const std::string& plainPath, const std::string& passPhrase);

    // Empties it for a transfer that starts again at byte 0.
    bool Restart();

    // Closes it: `result`, or failed when a done transfer's file could not
    // be closed. The data is not forced to disk here: the processing does
    // that once, for the file it places.
    TransferResult Close(TransferResult result);

    // After a done Close: the whole file's MD5 (lower-case hex), bytes that
    // did not come through Append read from the file; empty otherwise.
    const std::string& Md5() const { return m_md5; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_cannotOpen = false;
    std::int64_t m_held = 0;
    std::int64_t m_end = 0;  // where the next Append writes
    std::unique_ptr<platform::BackgroundFileMd5> m_digest;
    std::int64_t m_told = 0;  // the end the digest and the decryption last heard of
    std::string m_md5;
    std::unique_ptr<DecryptAlong> m_decrypt;
    std::string m_plainPath;
    platform::Aes128Key m_key{};
};

}  // namespace plenk
