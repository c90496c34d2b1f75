#include "platform/fs/BackgroundRemoval.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plenk::platform {
namespace {

// The file a name stood for when its removal was asked.
struct Pending {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

class Remover final {
public:
    ~Remover()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Add(const std::string& path)
    {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return;  // nothing of the caller's there
        std::lock_guard lock(m_mutex);
        m_pending.push_back({path, st.st_dev, st.st_ino});
        if (!m_thread.joinable()) m_thread = std::thread([this] { Work(); });
        m_changed.notify_all();
    }

    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending.empty() && !m_busy; });
    }

private:
    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
            if (m_pending.empty()) return;  // stopping, with nothing left
            const Pending file = std::move(m_pending.front());
            m_pending.pop_front();
            m_busy = true;
            lock.unlock();
            // A name another job took over since is not the caller's to remove.
            struct stat st {};
            if (lstat(file.path.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode)
                unlink(file.path.c_str());
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pending> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

Remover& TheRemover()
{
    static Remover remover;
    return remover;
}

}  // namespace

void RemoveInBackground(const std::string& path) { TheRemover().Add(path); }

void WaitForBackgroundRemovals() { TheRemover().Wait(); }

}  // namespace plenk::platform
