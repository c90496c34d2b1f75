/*
 * Inspects queued files on a worker thread and passes the accepted ones to the page as rows. Add
 * fills the queue and starts a thread only when no batch runs; Run takes one file at a time
 * through TakeNext until that ends the batch. m_mutex guards the queue, m_running and the thread
 * handle, and is released around calls to the page, which may wait for the GUI thread.
 */
#include "upload/files/AddFilesWorker.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"
#include "upload/files/AddFilesUi.h"
#include "upload/files/FileInspection.h"
#include "upload/files/FileRecordWriters.h"

#include <exception>

namespace plenk {

AddFilesWorker::AddFilesWorker(UploadPageKind page, AddFilesUi& ui, VideoQualityCheck& videoCheck,
                               std::string checkerFolder)
    : m_page(page), m_ui(ui), m_videoCheck(videoCheck), m_checkerFolder(std::move(checkerFolder))
{
}

AddFilesWorker::~AddFilesWorker() { Wait(); }

void AddFilesWorker::Add(const std::vector<std::string>& paths, const std::string& origin,
                         const AgentSettings& settings)
{
    if (paths.empty()) return;
    std::lock_guard lock(m_mutex);
    for (const std::string& path : paths) m_queue.push_back({path, origin});
    if (m_running) return;  // the running batch takes them
    // The last batch has cleared m_running but its thread still needs joining, as assigning to a
    // joinable std::thread ends the program. It no longer needs the mutex held here.
    if (m_thread.joinable()) m_thread.join();
    // Written only while no batch runs, so Run reads the settings without the lock.
    m_settings = settings;
    m_running = true;
    m_thread = std::thread([this] {
        if (RunGuarded([this] { Run(); }, "Adding files", PLENK_LOCATION("AddFilesWorker"))) return;
        // What is still queued is not added, and the page is free again.
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_running = false;
    });
}

bool AddFilesWorker::Running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void AddFilesWorker::Wait()
{
    // The handle is moved out under the lock and joined without it, because the worker needs the
    // mutex to finish.
    std::thread finished;
    {
        std::lock_guard lock(m_mutex);
        finished = std::move(m_thread);
    }
    if (finished.joinable()) finished.join();
}

bool AddFilesWorker::TakeNext(Queued& next)
{
    std::unique_lock lock(m_mutex);
    if (m_queue.empty()) {
        // Files added while the batch ends still belong to it.
        lock.unlock();
        // Called unlocked, so that Add can run meanwhile. m_running is still true then, so Add
        // only queues its files, and the second look at the queue finds them.
        m_ui.FinishBatch();
        lock.lock();
        if (m_queue.empty()) {
            m_running = false;
            return false;
        }
    }
    next = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void AddFilesWorker::Run()
{
    const InspectionContext context{m_page, &m_settings, m_checkerFolder, &m_ui, &m_videoCheck};
    const char* unit = m_page == UploadPageKind::Release ? "DlgUpload" : "DlgUploadAdvertising";
    Queued next;
    while (TakeNext(next)) {
        try {
            // Catches files queued after the list became full; the check after AppendRow stops as
            // soon as the last free row is used.
            if (m_ui.RowCount() >= UploadPageModel::kMaxRows) {
                // The list is full: what is still queued is not added.
                m_ui.StopAdding();
                std::lock_guard lock(m_mutex);
                m_queue.clear();
                continue;
            }
            const std::optional<InspectedFile> file = InspectFile(next.path, context);
            if (!file) continue;
            m_ui.HideImport();
            m_ui.AppendRow(m_page == UploadPageKind::Release ? ReleaseRecord(*file, next.origin, m_settings)
                                                             : OrderRecord(*file, next.origin, m_settings));
            if (m_ui.RowCount() >= UploadPageModel::kMaxRows) {
                m_ui.StopAdding();
                std::lock_guard lock(m_mutex);
                m_queue.clear();
            }
        } catch (const std::exception&) {
            WriteLogError("PLENK Manager: Create Release Dlg: Adding" + next.path + " From Files Failed!",
                          PLENK_LOCATION(unit));
            // One failure drops the rest of the queue, but the loop goes on, so TakeNext still
            // finishes the batch on the page.
            std::lock_guard lock(m_mutex);
            m_queue.clear();
        }
    }
}

}  // namespace plenk
