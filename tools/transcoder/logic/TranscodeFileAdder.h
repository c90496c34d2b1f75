#pragma once
#include "core/util/PostToWindow.h"
#include "tools/transcoder/logic/TranscodeFileListing.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

// The transcoder page's add worker: lists the chosen files (kind, size, free
// space) off the window's thread and hands the listings to `listed` on it.
class TranscodeFileAdder final {
public:
    using Listed = std::function<void(const std::vector<TranscodeFileListing>&)>;

    TranscodeFileAdder(PostToWindow post, Listed listed);
    ~TranscodeFileAdder();
    TranscodeFileAdder(const TranscodeFileAdder&) = delete;
    TranscodeFileAdder& operator=(const TranscodeFileAdder&) = delete;

    // The first kMaxPendingPaths paths, copies checked against the free space
    // of `targetFolder`. False (nothing started) while a listing runs or
    // with no paths.
    bool Add(const std::vector<std::string>& paths, const std::string& targetFolder);
    bool IsRunning() const { return m_running; }
    // The window calls this before it goes, so nothing is posted to it after.
    void WaitForWorker();

private:
    PostToWindow m_post;
    Listed m_listed;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
};

}  // namespace plenk
