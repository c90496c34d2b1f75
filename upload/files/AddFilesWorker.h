#pragma once
#include "core/settings/AgentSettings.h"
#include "upload/files/UploadPageModel.h"

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

class AddFilesUi;
class VideoQualityCheck;

// Checks queued files on its own thread and hands each accepted one to the
// page as a complete record. Files added while a batch runs join its queue.
// The batch ends after the last file or when the list holds 99 rows; files
// that no longer fit get the maximum notice and are dropped.
class AddFilesWorker final {
public:
    AddFilesWorker(UploadPageKind page, AddFilesUi& ui, VideoQualityCheck& videoCheck, std::string checkerFolder);
    ~AddFilesWorker();  // waits for the running batch
    AddFilesWorker(const AddFilesWorker&) = delete;
    AddFilesWorker& operator=(const AddFilesWorker&) = delete;

    // Queues the paths with their origin ("FILE"); starts a batch when none runs.
    // The batch works with this copy of the settings.
    void Add(const std::vector<std::string>& paths, const std::string& origin, const AgentSettings& settings);
    bool Running() const;
    const std::string& CheckerFolder() const { return m_checkerFolder; }
    // Waits until the running batch has ended.
    void Wait();

private:
    struct Queued {
        std::string path;
        std::string origin;
    };
    void Run();
    bool TakeNext(Queued& next);

    UploadPageKind m_page;
    AddFilesUi& m_ui;
    VideoQualityCheck& m_videoCheck;
    std::string m_checkerFolder;
    mutable std::mutex m_mutex;
    std::deque<Queued> m_queue;
    AgentSettings m_settings;
    bool m_running = false;
    std::thread m_thread;
};

}  // namespace plenk
