#pragma once
#include "platform/fs/FileIo.h"

#include <cstdint>
#include <string>

namespace plenk {

// A file of an upload opened to be sent or hashed: without blocking, and
// only while it is still a regular file of the size it was listed with, so a
// FIFO or device put in its place can neither hold the upload nor be read
// without end. `listedSize` below 0: no size was listed, any size is taken.
class ListedFile final {
public:
    ListedFile(const std::string& path, std::int64_t listedSize);
    ListedFile(const ListedFile&) = delete;
    ListedFile& operator=(const ListedFile&) = delete;

    // -1 when the file cannot be used.
    int fd() const { return m_usable ? m_file.fd() : -1; }
    std::int64_t size() const { return m_size; }
    // It is there but no longer what was listed: another kind of file or another size.
    bool Changed() const { return m_changed; }
    // Why it cannot be used, for the log.
    const std::string& Problem() const { return m_problem; }

private:
    platform::InputFile m_file;
    std::int64_t m_size = -1;
    bool m_usable = false;
    bool m_changed = false;
    std::string m_problem;
};

}  // namespace plenk
