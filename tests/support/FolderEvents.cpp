/*
 * Collects the inotify events of one folder and works out the renames inside it. The kernel queues
 * events from construction on; Renames drains them through ReadPending into m_events, then replays
 * that whole history. Nothing is removed from m_events, so a later call returns the earlier
 * renames again, followed by the new ones.
 */
#include "tests/support/FolderEvents.h"

#include <cerrno>
#include <set>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace plenk::test {

FolderEvents::FolderEvents(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0)
        throw std::runtime_error("cannot watch " + folder);
}

FolderEvents::~FolderEvents() { close(m_fd); }

void FolderEvents::ReadPending()
{
    // The kernel hands over whole events, so none is split between two reads; the alignment lets
    // the bytes be read as inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got <= 0) return;  // EAGAIN: nothing more has happened
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            m_events.push_back({event->mask, event->cookie, event->len ? std::string(event->name) : std::string()});
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

std::vector<FolderEvents::Rename> FolderEvents::Renames()
{
    ReadPending();
    std::vector<Rename> renames;
    std::set<std::string> made;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const Event& event = m_events[i];
        if (event.mask & IN_CREATE) made.insert(event.name);
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) made.erase(event.name);
        if (!(event.mask & IN_MOVED_FROM)) continue;
        // The other half of a rename inside the folder shares its cookie and follows it.
        for (std::size_t j = i + 1; j < m_events.size(); ++j) {
            const Event& to = m_events[j];
            if (!(to.mask & IN_MOVED_TO) || to.cookie != event.cookie) continue;
            // Creating a and b, then renaming a to b, gives {a, b, true}; without the creation of
            // b the flag is false.
            renames.push_back({event.name, to.name, made.count(to.name) > 0});
            break;
        }
    }
    return renames;
}

}  // namespace plenk::test
