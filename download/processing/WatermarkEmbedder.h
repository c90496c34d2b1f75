#pragma once
#include <functional>
#include <string>

namespace plenk {

// File kinds of the watermark engine's file jobs.
enum WatermarkFileKind { kWatermarkWav = 0, kWatermarkRawPcm = 1, kWatermarkMp3 = 2 };

// Messages of a running file job.
enum class WatermarkMessage { Finished, Progress, Error };

// The watermark engine's file interface as the download uses it: one job at
// a time; the job reports on the engine's own thread through the sink,
// progress first, then exactly one Finished or Error as its last act.
class WatermarkEmbedder {
public:
    // (message, value): Finished 1, Progress percent 0..100, Error the negative status code.
    using Sink = std::function<void(WatermarkMessage, int)>;

    virtual ~WatermarkEmbedder() = default;

    // Where the next job reports.
    virtual void SetSink(Sink sink) = 0;
    // The payload; false when the engine refuses it.
    virtual bool SetEncodedInformation(const std::string& text) = 0;
    // Sets up the embedding codec; false when it cannot (no job would start).
    virtual bool InitFileCodec() = 0;
    // Starts the job that writes a marked copy of `input` to `output`.
    virtual void RunFileEncode(const std::string& input, const std::string& output, WatermarkFileKind kind,
                               int sampleRate, int channels) = 0;
    // 0 the last job ended normally, -1 it was stopped, 1 it still runs.
    virtual int GetRunStatus() = 0;
    // -1 stops a running job before its next block; true when its worker has ended.
    virtual bool SetRunStatus(int status) = 0;
    // Releases the job's objects; harmless when nothing was set up.
    virtual void UninitFileCodec() = 0;
    // Why the last job that ended with Error could not create, write or put
    // in place its output: the system's error number (errno); 0 when its
    // failure was not its output's, or nothing told why.
    virtual int LastOutputError() const = 0;
};

}  // namespace plenk
