#pragma once
#include <string>
#include <vector>

namespace plenk::test {

// Watches one folder (inotify) from construction on: the entries made there
// and the renames within it, read once the work under test has returned.
class FolderEvents final {
public:
    explicit FolderEvents(const std::string& folder);
    ~FolderEvents();
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    struct Rename {
        std::string from;
        std::string to;
        bool ontoMadeName = false;  // `to` was made in the folder earlier in the watch and still there
    };
    // The renames inside the folder since the watch began, in order.
    std::vector<Rename> Renames();

private:
    void ReadPending();

    int m_fd;
    struct Event {
        unsigned mask;
        unsigned cookie;
        std::string name;
    };
    std::vector<Event> m_events;
};

}  // namespace plenk::test
