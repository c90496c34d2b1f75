#pragma once
#include <csignal>
#include <sys/resource.h>

namespace plenk::test {

// While it lives, no write makes a regular file of this process longer than
// `bytes` (the write fails with EFBIG, as on a full disk), so a writer's
// failure at the disk is met on a regular file of its own.
class FileSizeCap final {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_limit);
        rlimit capped = m_limit;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit m_limit{};
    void (*m_signal)(int) = nullptr;
};

}  // namespace plenk::test
