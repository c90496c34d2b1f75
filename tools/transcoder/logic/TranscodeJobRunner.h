#pragma once
#include "tools/transcoder/logic/EncoderProcess.h"

#include <atomic>
#include <string>
#include <vector>

namespace plenk {

// A job's state and the text its row shows.
enum class TranscodeJobState { Queued = 0, Transcoding = 1, Complete = 2, Failed = 3, Cancelled = 4 };
const char* TranscodeJobStateText(TranscodeJobState state);

// One file's conversion as the page builds it.
struct TranscodeJob {
    std::string name;                  // the file name without folder and extension
    std::string input;                 // full path of the source
    std::vector<std::string> options;  // encoder options (TranscodeCommand.h)
    bool twoPass = false;              // a first pass to the null muxer
    std::string output;                // the wished output path
    std::string outputPath;            // the path written: `output`, or a unique name beside it
    TranscodeJobState state = TranscodeJobState::Queued;
};

// The encoder: "ffmpeg" in the install folder when it is there and can be
// run, else the system's /usr/bin/ffmpeg.
std::string FindEncoderProgram(const std::string& installFolder);

// Runs one job: picks a unique output name (an existing file is never
// replaced), runs the encoder (twice for two passes), and gives Complete only
// for exit status 0 with a non-empty output. Otherwise the output this job
// started is removed and the job is Failed. Sets job.outputPath.
TranscodeJobState RunTranscodeJob(const std::string& program, TranscodeJob& job, const std::atomic<bool>& cancel,
                                  const EncoderOutputSink& sink = {});

}  // namespace plenk
