/*
 * Scans one file at a time with the watermark library and turns its messages into a plain return
 * value. Detect starts a job and sleeps on State's condition variable; Deliver, called by the
 * library, records progress or the ending there under the mutex and wakes it. Only after a
 * finished job is the library asked whether a mark was found, and for its text. The early `return
 * {}` exits give EngineError, the default outcome.
 */
#include "tools/scanner/WatermarkDetector.h"

#include "core/log/Log.h"
#include "watermark/QelDll/QelDll.h"

#include <condition_variable>
#include <mutex>

namespace plenk {
namespace {
constexpr const char* kUnit = "DlgWatermarkScanner";
}

struct QelDllDetector::State {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned ended = 0;  // WM_WATERMARK_FINISHED or WM_WATERMARK_ERROR
    int errorStatus = 0;
    unsigned long progressCount = 0;
};

QelDllDetector::QelDllDetector(std::chrono::milliseconds silence) : m_state(new State), m_silence(silence)
{
    m_handle = fnQel_RegisterMessageSink([](void* context, uint32_t message, uint32_t wParam,
                                            int32_t lParam) { Deliver(context, message, wParam, lParam); },
                                         m_state);
}

QelDllDetector::~QelDllDetector()
{
    // The sink holds m_state as its context, so it must be unregistered before the state is
    // deleted.
    fnQel_UnregisterMessageSink(m_handle);
    delete m_state;
}

void QelDllDetector::Deliver(void* context, unsigned message, unsigned wParam, int)
{
    auto* state = static_cast<State*>(context);
    std::lock_guard lock(state->mutex);
    if (message == WM_WATERMARK_PROGRESS)
        ++state->progressCount;
    else if (message == WM_WATERMARK_FINISHED || message == WM_WATERMARK_ERROR) {
        state->ended = message;
        state->errorStatus = static_cast<int>(wParam);
    }
    state->changed.notify_all();
}

DetectResult QelDllDetector::Detect(const std::string& path, int kind)
{
    {
        // An ending left from the previous file would end the next wait at once. The lock is
        // dropped before the library is called, since Deliver needs the same mutex. progressCount
        // may run on, as only a change in it matters.
        std::lock_guard lock(m_state->mutex);
        m_state->ended = 0;
    }
    fnQel_SetWindowsHandle(m_handle);
    if (fnQel_SetEncodedInformation("", 32) != 1) {
        WriteLogError("WATERMARK: Failed To Set Encoder Information", PLENK_LOCATION(kUnit));
        return {};
    }
    if (fnQel_InitFileCodec(0) != 1) {
        WriteLogError("WATERMARK: Failed To Initialize the File Codec", PLENK_LOCATION(kUnit));
        return {};
    }
    if (fnQel_RunFileDecode(path.c_str(), kind, 44100, 2) != 1) {
        int32_t status = 0;
        fnQel_GetLastStatus(&status);
        WriteLogError("WATERMARK: The engine refused the scan of " + path + " (status " + std::to_string(status) + ")",
                      PLENK_LOCATION(kUnit));
        return {};
    }
    std::unique_lock lock(m_state->mutex);
    // A progress message starts a new silence period, so the limit is on the gap, not the whole
    // job: with 10 minutes, a job that reports every 9 may run for hours.
    for (;;) {
        unsigned long seen = m_state->progressCount;
        if (m_state->changed.wait_for(lock, m_silence,
                                      [&] { return m_state->ended || m_state->progressCount != seen; })) {
            if (m_state->ended) break;
            continue;
        }
        lock.unlock();
        WriteLogError("WATERMARK: The engine went silent while scanning " + path + ": job stopped",
                      PLENK_LOCATION(kUnit));
        fnQel_SetRunStatus(-1);
        lock.lock();
        // Waits up to 30 seconds for the stopped job's ending message; the result is an engine
        // error whether or not it comes.
        m_state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_state->ended != 0; });
        return {};
    }
    bool failed = m_state->ended == WM_WATERMARK_ERROR;
    int status = m_state->errorStatus;
    lock.unlock();
    if (failed) {
        WriteLogError("WATERMARK: Scanning " + path + " failed with status " + std::to_string(status),
                      PLENK_LOCATION(kUnit));
        return {};
    }
    uint16_t detected = 0;
    fnQel_GetDetectedStatus(&detected);
    if (!detected) return {DetectResult::Unmarked, {}};
    char text[QEL_TEXT_LIMIT] = {};
    fnQel_GetEncodedInformation(text);
    return {DetectResult::Marked, std::string(text)};
}

void QelDllDetector::Release() { fnQel_UninitFileCodec(); }

}  // namespace plenk
