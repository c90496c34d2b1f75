#pragma once
#include "watermark/QelDll/library/WatermarkCodecManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qel {

// Seconds of audio one whole mark of n digits needs, with its lead-in and a
// last block that stays unmarked.
int EmbedMinimumSeconds(int payloadLength);
// Whole seconds below which the detector cannot read a mark of n digits.
int DetectMinimumSeconds(int payloadLength);

// The bit rate (kbit/s) a marked MP3 copy at `sampleRate` is encoded at when
// its source averages `sourceKbps`: the nearest its sample rate's table
// holds, but not below the least rate the mark survives where the table
// reaches that rate, else the table's rate nearest to it. The file job and
// block codec 2 make their copies at this rate.
int MarkedCopyBitRate(int sampleRate, double sourceKbps);

// n/2 bytes as upper-case hexadecimal digits, high half first, terminated.
void PayloadToHex(char* out, const std::uint8_t* bytes, int n);

// 0, or QEL_STATUS_BAD_PAYLOAD when the digits cannot be embedded: a count
// the engine does not take, or a payload of zero bytes only, which the
// detector would always take for "no mark".
std::int32_t CheckPayload(const char* text, int digitCount);

// An engine for the format, or a status: QEL_STATUS_UNSUPPORTED for a
// format the engine cannot mark, QEL_STATUS_OUT_OF_MEMORY.
std::int32_t MakeEngine(int sampleRate, int channels, int bytesPerSample, std::unique_ptr<WatermarkEngine>& engine);

// Progress and the end message of one job. The end message is the job's last
// act: the caller has released everything before it.
class JobReport final {
public:
    explicit JobReport(WatermarkJobRecord& job) : m_job(job), m_target(job.notify) {}
    // Percent after a read: 100 - trunc(100 * remaining / total); stored
    // every time, sent when it rises.
    void Progress(std::uint64_t remaining, std::uint64_t total);
    // Later Progress calls run from `from` to `to` instead of 0 to 100: a
    // job of several passes shares the percent out among them.
    void Span(int from, int to);
    void Percent(int percent);
    void Send(std::uint32_t message, std::uint32_t wParam) const;
    // A stopped job keeps -1; a running one reads 0 from now on.
    void EndRunStatus() const;
    // Sends ERROR with the status, or FINISHED with wParam.
    void End(std::int32_t status, std::uint32_t finishedWParam) const;
    // WAV and PCM jobs run while the word is 1; MP3 jobs stop only at -1.
    bool Stopped() const { return m_job.runStatus->load() != 1; }
    bool StopRequested() const { return m_job.runStatus->load() == -1; }

private:
    WatermarkJobRecord& m_job;
    NotifyTarget m_target;
    int m_lastPercent = 0;
    int m_spanFrom = 0;
    int m_spanTo = 100;
};

// A job's output, written under a temporary name beside the target and
// renamed into place only by Commit; otherwise removed. The name is the one
// all writers share, so a job killed midway leaves nothing the start-up sweep
// does not remove. temp() is empty when it could not be created.
//
// The status codes cannot say why a file operation failed, so the output
// keeps the system's reason (errno) of the failure that gave the job its
// status, and hands it to the job's record when it goes.
class PendingOutput final {
public:
    explicit PendingOutput(WatermarkJobRecord& job);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    const std::string& temp() const { return m_temp; }
    // False, with the reason kept, when the copy could not be put in place.
    bool Commit();
    // Called right after an operation on the output failed, with the status
    // the job reports for it: keeps errno as the reason and returns
    // `status`. The first reason stands; where the temporary file could not
    // be created, that is the reason of every later failure.
    std::int32_t Failed(std::int32_t status);

private:
    WatermarkJobRecord& m_job;
    std::string m_temp;
    int m_createError = 0;
    int m_error = 0;
    bool m_done = false;
};

// The PCM passes of the WAV and PCM jobs. read/write return 0 or a status.
using ReadBlock = std::function<std::int32_t(std::uint8_t*, std::size_t, std::size_t&)>;
using WriteBlock = std::function<std::int32_t(const std::uint8_t*, std::size_t)>;

// Marks every whole block but the last, copies the last block and the tail.
std::int32_t EmbedPass(WatermarkEngine& engine, std::uint64_t total, const ReadBlock& read, const WriteBlock& write,
                       JobReport& report, const std::atomic<std::int16_t>& runStatus);

// Detects block by block until a mark is found or one block is left; true in
// `found` then.
std::int32_t DetectPass(WatermarkEngine& engine, std::uint64_t total, const ReadBlock& read, JobReport* report,
                        const std::atomic<std::int16_t>& runStatus, bool& found);

// True when the engine's detected payload is the text's (hex digits in
// either case).
bool SamePayload(const WatermarkEngine& engine, const char* text, int digitCount);

// Reads a marked WAV or headerless PCM copy back before it is reported done:
// true when a fresh detection finds the payload in it.
bool WavReadsBack(const std::string& path, const char* payload, int digitCount);
bool PcmReadsBack(const std::string& path, int sampleRate, int channels, const char* payload, int digitCount);

// A detection that ran to its end: the detected word, the text in the
// payload buffer and the codec, progress 100.
void ReportDetection(WatermarkJobRecord& job, JobReport& report, const WatermarkEngine* engine, bool found);

}  // namespace qel
