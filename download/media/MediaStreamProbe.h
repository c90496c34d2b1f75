#pragma once
#include "download/media/ProbedKinds.h"

#include <chrono>
#include <string>

namespace plenk {

// The program that judges a decrypted video by its content (MediaContent.h),
// beside the others: the demuxers and decoders stay out of this process.
constexpr char kMediaProbeProgram[] = "plenk-media-probe";

enum class MediaProbeOutcome { Media, NotMedia, NotChecked };

struct MediaProbeResult {
    MediaProbeOutcome outcome = MediaProbeOutcome::NotChecked;
    std::string why;  // NotChecked: what the probe did ("is missing", ...)
};

// kMediaProbeProgram beside the running program.
std::string MediaProbeBesideProgram();

// Has `probe` judge the file at `path` as a video of the kind `extension`
// ends in, each file in a process of its own. The probe is started once
// (`probe --serve`, no other input, its messages dropped) and kept for the
// next file while it runs: its libraries are loaded once. A probe that cannot
// be started, dies, or has not answered within `timeLimit` (its check then
// killed) has not checked the file. Calls from several threads take turns.
MediaProbeResult ProbeMediaContent(const std::string& probe, const std::string& path, const std::string& extension,
                                   std::chrono::milliseconds timeLimit);

}  // namespace plenk
