#include "platform/fs/BackgroundRemoval.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace plenk::platform {
namespace {

class Remover;

// The remover the fork handlers act on (registered once, for the life of the process).
std::atomic<Remover*> g_remover{nullptr};

class Remover final {
public:
    Remover()
    {
        g_remover = this;
        pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
    }

    ~Remover()
    {
        g_remover = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    bool Add(const std::string& path)
    {
        // The file leaves its name at once, for a name of its own that no
        // other job can hold: whatever takes the old name later stays.
        std::string hidden;
        if (!RenameToTempBeside(path, path, hidden)) {
            // No name to spare: gone now, while the name is still the caller's.
            errno = UnlinkEntry(path);
            return errno == 0;
        }
        std::lock_guard lock(m_mutex);
        m_pending.push_back(hidden);
        if (!m_thread.joinable()) m_thread = std::thread([this] { Work(); });
        m_changed.notify_all();
        return true;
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

    // A fork copies the remover but not its thread. The lock is held across
    // the fork so that the child gets the queue whole, never half changed.
    static void BeforeFork()
    {
        if (Remover* remover = g_remover) remover->m_mutex.lock();
    }

    static void AfterForkInParent()
    {
        if (Remover* remover = g_remover) remover->m_mutex.unlock();
    }

    // The child has no thread of the parent's: the parent's thread goes on
    // with the parent's removals, and the child's own start a thread of its
    // own. The handle and the condition are made anew, not destroyed: the
    // thread they name does not exist here, and a condition that counts its
    // waiters would wait for it. The holds stay: they belong to objects,
    // and those of the thread that forked live on in the child.
    static void AfterForkInChild()
    {
        Remover* remover = g_remover;
        if (remover == nullptr) return;
        remover->m_pending.clear();
        remover->m_busy = false;
        new (&remover->m_thread) std::thread();
        new (&remover->m_changed) std::condition_variable();
        remover->m_mutex.unlock();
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

bool RemoveInBackground(const std::string& path) { return TheRemover().Add(path); }

void WaitForBackgroundRemovals() { TheRemover().Wait(); }

BackgroundRemovalsHeld::BackgroundRemovalsHeld() { TheRemover().Hold(true); }

BackgroundRemovalsHeld::~BackgroundRemovalsHeld() { TheRemover().Hold(false); }

}  // namespace plenk::platform
