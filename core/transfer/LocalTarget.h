#pragma once
#include "core/transfer/TransferResult.h"

#include <cstdint>
#include <string>

namespace plenk {

// The local file every download route writes through. It opens after the
// bytes an earlier route or attempt left, so the route goes on from there,
// or empty when the route cannot resume; a file longer than the announced
// size cannot be a part of the delivery and is emptied too.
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

    // Empties it for a transfer that starts again at byte 0.
    bool Restart();

    // Flushes it to disk and closes it: `result`, or failed when a done
    // transfer's data might not be on disk.
    TransferResult Close(TransferResult result);

private:
    std::string m_path;
    int m_fd = -1;
    bool m_cannotOpen = false;
    std::int64_t m_held = 0;
};

}  // namespace plenk
