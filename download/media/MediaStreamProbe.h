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
// next file while it runs: its libraries are loaded once. The probe kills a
// check that runs past `timeLimit` itself, and ends with its check when this
// process ends. A kept probe that ended, or that does not take the file (say
// "pid <n>") within a few seconds (stopped, hung: it is killed), is replaced
// by a new one, once; a new probe loads its libraries first and has until a
// little after `timeLimit` to take the file. A probe that cannot be started,
// does not take the file, dies during the check, or does not answer (a little
// after `timeLimit`: it is then killed) has not checked the file: only a
// check that ran on the file says anything of it. Calls from several threads
// take turns.
MediaProbeResult ProbeMediaContent(const std::string& probe, const std::string& path, const std::string& extension,
                                   std::chrono::milliseconds timeLimit);

}  // namespace plenk
