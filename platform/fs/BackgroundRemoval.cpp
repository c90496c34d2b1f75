#include "platform/fs/BackgroundRemoval.h"

#include "platform/fs/TempFile.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace plenk::platform {
namespace {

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
        // The file leaves its name at once, for a name of its own that no
        // other job can hold: whatever takes the old name later stays.
        std::string hidden;
        if (!RenameToTempBeside(path, path, hidden)) {
            unlink(path.c_str());  // no name to spare: gone now, while the name is still the caller's
            return;
        }
        std::lock_guard lock(m_mutex);
        m_pending.push_back(hidden);
        if (!m_thread.joinable()) m_thread = std::thread([this] { Work(); });
        m_changed.notify_all();
    }

    void Hold(bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            m_holds += held ? 1 : -1;
        }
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
            m_changed.wait(lock, [this] { return (!m_pending.empty() && m_holds == 0) || m_stopping; });
            if (m_pending.empty()) return;  // stopping, with nothing left
            const std::string file = std::move(m_pending.front());
            m_pending.pop_front();
            m_busy = true;
            lock.unlock();
            unlink(file.c_str());
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_pending;
    bool m_busy = false;
    int m_holds = 0;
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

BackgroundRemovalsHeld::BackgroundRemovalsHeld() { TheRemover().Hold(true); }

BackgroundRemovalsHeld::~BackgroundRemovalsHeld() { TheRemover().Hold(false); }

}  // namespace plenk::platform
