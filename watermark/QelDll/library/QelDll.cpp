// The exported file interface: notification, payload, file codec, file jobs
// on a worker thread, and the status words.
#include "watermark/QelDll/QelDll.h"

#include "platform/fs/FileIo.h"
#include "watermark/QelDll/library/JobSupport.h"
#include "watermark/QelDll/library/LibraryState.h"
#include "watermark/QelDll/library/Mp3BlockCodec.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

using qel::LibraryState;

namespace qel {

LibraryState& LibraryState::Instance()
{
    static LibraryState state;
    return state;
}

// The message layer is made first so that it outlives the state, whose
// destructor waits for a job that may still send messages.
LibraryState::LibraryState() { MessageLayer::Instance(); }

LibraryState::~LibraryState()
{
    runStatus.store(-1);
    WaitForJob(-1);
    if (worker.joinable()) worker.join();
}

bool LibraryState::JobRunning()
{
    std::lock_guard<std::mutex> lock(mutex);
    return running;
}

bool LibraryState::WaitForJob(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (timeoutMs < 0) {
        jobEnded.wait(lock, [this] { return !running; });
        return true;
    }
    return jobEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !running; });
}

std::int32_t LibraryState::Refuse(std::int32_t status)
{
    lastStatus.store(status);
    return 0;
}

WatermarkCodecManager* LibraryState::BeginBlockCodec(std::int16_t mode, int kind)
{
    if (running) {
        Refuse(QEL_STATUS_BUSY);
        return nullptr;
    }
    detected.store(0);
    if (mode != 0 && mode != 1) return nullptr;
    if (mode == 0) std::memset(payload, 0, sizeof payload);
    if (const std::int32_t bad = mode == 1 ? CheckPayload(payload, payloadLength) : 0; bad != 0) {
        Refuse(bad);
        return nullptr;
    }
    if (!codec) codec.reset(new (std::nothrow) WatermarkCodecManager());
    if (!codec) {
        Refuse(QEL_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    codec->block.reset();
    codec->mp3.reset();
    codec->blockKind = kind;
    codec->payloadLength = payloadLength;
    return codec.get();
}

void LibraryState::StoreDetected(const WatermarkEngine& engine, WatermarkCodecManager& owner)
{
    detected.store(1);
    std::memset(payload, 0, sizeof payload);
    const auto& bytes = engine.payload();
    PayloadToHex(payload, bytes.data(), std::min<int>(owner.payloadLength, 2 * static_cast<int>(bytes.size())));
    owner.detectedText = payload;
}

namespace {

using JobFunction = void (WatermarkCodecManager::*)(WatermarkJobRecord&);

JobFunction ChooseJob(bool embed, std::int32_t kind)
{
    switch (kind) {
        case QEL_KIND_WAV:
            return embed ? &WatermarkCodecManager::EmbedWavFile : &WatermarkCodecManager::DetectWavFile;
        case QEL_KIND_PCM16:
            return embed ? &WatermarkCodecManager::EmbedPcmFile : &WatermarkCodecManager::DetectPcmFile;
        case QEL_KIND_MP3:
            return embed ? &WatermarkCodecManager::EmbedMp3File : &WatermarkCodecManager::DetectMp3File;
        default:
            return nullptr;
    }
}

std::int32_t Refuse(std::int32_t status) { return LibraryState::Instance().Refuse(status); }

bool TextTooLong(const char* text) { return text && ::strnlen(text, QEL_TEXT_LIMIT) >= QEL_TEXT_LIMIT; }

std::int32_t StartJob(bool embed, const char* input, const char* output, std::int32_t kind, std::int32_t sampleRate,
                      std::int32_t channels)
{
    LibraryState& s = LibraryState::Instance();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.running) return Refuse(QEL_STATUS_BUSY);
    // Every job starts with nothing detected and no output failure, set up
    // anew or not.
    s.detected.store(0);
    s.lastOutputError.store(0);
    if (!embed) std::memset(s.payload, 0, sizeof s.payload);
    const JobFunction job = ChooseJob(embed, kind);
    if (!s.codec || !job) return 1;
    // A previous worker has passed its end message: let it finish (or, when
    // this call comes from inside that message, let it go).
    if (s.worker.joinable()) {
        if (s.worker.get_id() == std::this_thread::get_id())
            s.worker.detach();
        else
            s.worker.join();
    }
    WatermarkJobRecord& record = s.job;
    record = WatermarkJobRecord{};
    record.codec = s.codec.get();
    record.notify =
        NotifyTarget{s.window, s.window ? nullptr : s.callback, s.userValue, MessageLayer::Instance().Epoch()};
    // A pipe, device or folder is opened as no file at all: the job then ends
    // through its own open failure instead of blocking on the open.
    record.inputPath = input && plenk::platform::IsRegularFile(input) ? input : "";
    record.outputPath = output ? output : "";
    record.payload = s.payload;
    record.payloadLength = s.payloadLength;
    record.sampleRate = sampleRate;
    record.channels = channels;
    record.progress = &s.progress;
    record.runStatus = &s.runStatus;
    record.detected = &s.detected;
    record.outputError = &s.lastOutputError;
    record.onEnd = [&s] {
        std::lock_guard<std::mutex> ended(s.mutex);
        s.running = false;
        s.jobEnded.notify_all();
    };
    const bool pathTooLong = !input || TextTooLong(input) || (embed && (!output || TextTooLong(output)));
    s.runStatus.store(1);
    s.running = true;
    s.jobStarted = true;
    try {
        s.worker = std::thread([&record, job, pathTooLong] {
            if (pathTooLong) {
                JobReport report(record);
                report.EndRunStatus();
                report.End(QEL_STATUS_PATH_TOO_LONG, 0);
                return;
            }
            try {
                (record.codec->*job)(record);
            } catch (const std::exception&) {
                // Only an allocation can throw here; the job's files were
                // closed and its partial output removed on the way out.
                JobReport report(record);
                report.EndRunStatus();
                report.End(QEL_STATUS_OUT_OF_MEMORY, 0);
            }
        });
    } catch (const std::system_error&) {
        s.running = false;
        s.runStatus.store(0);
        return Refuse(QEL_STATUS_OUT_OF_MEMORY);
    }
    return 1;
}

}  // namespace
}  // namespace qel

using namespace qel;

extern "C" {

QelWindowHandle fnQel_RegisterMessageSink(QelMessageSink sink, void* context)
{
    return MessageLayer::Instance().Register(sink, context);
}

int32_t fnQel_UnregisterMessageSink(QelWindowHandle handle)
{
    return MessageLayer::Instance().Unregister(handle) ? 1 : 0;
}

int32_t fnQel_SetWindowsHandle(QelWindowHandle window)
{
    LibraryState& s = LibraryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.window = window;
    return 1;
}

int32_t fnQel_SetCallbackFunc(WatermarkNotifyProc callback, intptr_t userValue)
{
    if (!callback) return 0;
    LibraryState& s = LibraryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.callback = callback;
    s.userValue = userValue;
    return 1;
}

int32_t fnQel_SetEncodedInformation(const char* text, int16_t length)
{
    // A text is never cut: what does not fit is refused.
    if (!text || length < 0 || length >= QEL_TEXT_LIMIT || TextTooLong(text)) return Refuse(QEL_STATUS_BAD_PAYLOAD);
    LibraryState& s = LibraryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) return Refuse(QEL_STATUS_BUSY);
    std::memset(s.payload, 0, sizeof s.payload);
    std::strcpy(s.payload, text);
    s.payloadLength = length;
    return 1;
}

int32_t fnQel_GetEncodedInformation(char* out)
{
    if (!out) return 0;
    LibraryState& s = LibraryState::Instance();
    if (s.detected.load() != 1) {
        out[0] = '\0';
        return 0;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    std::memcpy(out, s.payload, QEL_TEXT_LIMIT);
    out[QEL_TEXT_LIMIT - 1] = '\0';
    return 1;
}

int32_t fnQel_InitFileCodec(int16_t mode)
{
    LibraryState& s = LibraryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) return Refuse(QEL_STATUS_BUSY);
    s.detected.store(0);
    if (mode != 0 && mode != 1) return 0;
    s.codec.reset();
    s.codec.reset(new (std::nothrow) WatermarkCodecManager());
    if (!s.codec) return Refuse(QEL_STATUS_OUT_OF_MEMORY);
    // The audio library (FFmpeg, LAME, mpg123 and their plug-ins) is bound by
    // the first MP3 job; a missing one ends that job with QEL_STATUS_NOT_BOUND.
    return 1;
}

int32_t fnQel_UninitFileCodec(void)
{
    LibraryState& s = LibraryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) return Refuse(QEL_STATUS_BUSY);
    s.codec.reset();
    return 1;
}

int32_t fnQel_RunFileEncode(const char* inputPath, const char* outputPath, int32_t kind, int32_t sampleRate,
                            int32_t channels)
{
    return StartJob(true, inputPath, outputPath, kind, sampleRate, channels);
}

int32_t fnQel_RunFileDecode(const char* inputPath, int32_t kind, int32_t sampleRate, int32_t channels)
{
    return StartJob(false, inputPath, nullptr, kind, sampleRate, channels);
}

int32_t fnQel_GetRunStatus(int16_t* status)
{
    if (!status) return 0;
    LibraryState& s = LibraryState::Instance();
    if (s.JobRunning()) *status = 1;
    const std::int16_t word = s.runStatus.load();
    if (word == 0 || word == -1) *status = word;
    return 1;
}

int32_t fnQel_SetRunStatus(int16_t status)
{
    LibraryState& s = LibraryState::Instance();
    s.runStatus.store(status);
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        started = s.jobStarted;
    }
    return started && s.WaitForJob(100) ? 1 : 0;
}

int32_t fnQel_GetProgressStatus(uint16_t* percent)
{
    if (!percent) return 0;
    *percent = LibraryState::Instance().progress.load();
    return 1;
}

int32_t fnQel_GetDetectedStatus(uint16_t* detected)
{
    if (!detected) return 0;
    *detected = LibraryState::Instance().detected.load();
    return 1;
}

int32_t fnQel_GetLastStatus(int32_t* status)
{
    if (!status) return 0;
    *status = LibraryState::Instance().lastStatus.exchange(0);
    return 1;
}

int32_t fnQel_GetLastOutputError(int32_t* error)
{
    if (!error) return 0;
    *error = LibraryState::Instance().lastOutputError.load();
    return 1;
}

int32_t fnQel_UnInit(void)
{
    LibraryState& s = LibraryState::Instance();
    s.runStatus.store(-1);
    const bool onWorker = [&] {
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.worker.joinable() && s.worker.get_id() == std::this_thread::get_id();
    }();
    // Called from the job's own messages the job is already at its end.
    if (!onWorker) s.WaitForJob(-1);
    MessageLayer::Instance().Close();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.worker.joinable()) {
        if (onWorker)
            s.worker.detach();
        else
            s.worker.join();
    }
    // From inside a progress message the job still runs on the codec; it
    // stops at its next block and the next set-up replaces the codec.
    if (!s.running) s.codec.reset();
    s.window = nullptr;
    s.callback = nullptr;
    s.userValue = 0;
    s.runStatus.store(0);
    return 1;
}

}  // extern "C"
