/*
 * Runs a file listing on a thread of its own and delivers the result through the post function, so
 * both the running flag and the callback are handled in the posted call. One listing runs at a
 * time.
 */
#include "tools/transcoder/logic/TranscodeFileAdder.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"

#include <algorithm>

namespace plenk {

TranscodeFileAdder::TranscodeFileAdder(PostToWindow post, Listed listed)
    : m_post(std::move(post)), m_listed(std::move(listed))
{
}

TranscodeFileAdder::~TranscodeFileAdder() { WaitForWorker(); }

void TranscodeFileAdder::WaitForWorker()
{
    if (m_worker.joinable()) m_worker.join();
}

bool TranscodeFileAdder::Add(const std::vector<std::string>& paths, const std::string& targetFolder)
{
    if (m_running || paths.empty()) return false;
    // The previous thread may have ended and still be joinable, and assigning over a joinable
    // std::thread terminates the program.
    WaitForWorker();
    std::vector<std::string> pending(paths.begin(),
                                     paths.begin() + std::min<std::size_t>(paths.size(), kMaxPendingPaths));
    m_running = true;
    m_worker = std::thread([this, pending = std::move(pending), targetFolder] {
        std::vector<TranscodeFileListing> listings;
        RunGuarded([&] { listings = ListTranscodeFiles(pending, targetFolder); }, "Listing the files to transcode",
                   PLENK_LOCATION("TranscodeFileAdder"));
        m_post([this, listings = std::move(listings)] {
            // Cleared before the callback, which therefore already finds IsRunning() false.
            m_running = false;
            m_listed(listings);
        });
    });
    return true;
}

}  // namespace plenk
