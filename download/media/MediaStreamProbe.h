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
    std::string why;  // NotChecked: what the probe program did ("is missing", ...)
};

// kMediaProbeProgram beside the running program.
std::string MediaProbeBesideProgram();

// Runs `probe` on the file at `path` as a video of the kind `extension` ends
// in, with no input and its output dropped. A probe that cannot be started,
// dies, or is still running after `timeLimit` (then killed) has not checked it.
MediaProbeResult ProbeMediaContent(const std::string& probe, const std::string& path, const std::string& extension,
                                   std::chrono::milliseconds timeLimit);

}  // namespace plenk
