#pragma once
#include <cstdint>
#include <string>

namespace plenk {

// The temporary file a download route appends to. It opens after the bytes
// an earlier route or attempt left, so the route goes on from there; a file
// longer than the announced size cannot be a part of it and is emptied.
class TemporaryDownloadFile final {
public:
    TemporaryDownloadFile(const std::string& path, std::int64_t fileSize);
    ~TemporaryDownloadFile();
    TemporaryDownloadFile(const TemporaryDownloadFile&) = delete;
    TemporaryDownloadFile& operator=(const TemporaryDownloadFile&) = delete;

    bool ready() const { return m_fd >= 0; }
    bool cannotOpen() const { return m_cannotOpen; }  // as opposed to: opened, but not emptied
    int fd() const { return m_fd; }
    std::int64_t held() const { return m_held; }  // bytes in it when it was opened

    // Flushes it to disk and closes it: `result`, or failed (2) when a done
    // transfer's data might not be on disk.
    int Close(int result);

private:
    int m_fd = -1;
    bool m_cannotOpen = false;
    std::int64_t m_held = 0;
};

}  // namespace plenk
