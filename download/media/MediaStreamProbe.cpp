#include "download/media/MediaStreamProbe.h"

#include "platform/process/CommandOutput.h"
#include "platform/process/ProgramFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plenk {

std::string MediaProbeBesideProgram() { return platform::ProgramFolder() + "/" + kMediaProbeProgram; }

MediaProbeResult ProbeMediaContent(const std::string& probe, const std::string& path, const std::string& extension,
                                   std::chrono::milliseconds timeLimit)
{
    const platform::CommandOutput run = platform::RunCommandOutput({probe, extension, path}, timeLimit);
    MediaProbeResult result;
    if (run.ran && run.status == 0) {
        result.outcome = MediaProbeOutcome::Media;
    } else if (run.ran && run.status == 1) {
        result.outcome = MediaProbeOutcome::NotMedia;
    } else if (run.startError != 0) {
        result.why = run.startError == ENOENT ? std::string("is missing")
                                              : std::string("could not be started: ") + std::strerror(run.startError);
    } else if (run.timedOut) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeLimit.count()) / 1000);
        result.why = std::string("did not end within ") + seconds + " s and was stopped";
    } else if (run.signal != 0) {
        result.why = "was ended by signal " + std::to_string(run.signal) + " (" + strsignal(run.signal) + ")";
    } else {
        result.why = "ended with status " + std::to_string(run.status);
    }
    return result;
}

}  // namespace plenk
