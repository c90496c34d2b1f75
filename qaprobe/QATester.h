#pragma once
// The library's public face: one tester per media file.
#include "qaprobe/Export.h"
#include "qaprobe/QAListener.h"
#include "qaprobe/QARecords.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

class Logger;
class Settings;

namespace qaprobe {
struct CheckContext;
enum class CheckId;
}  // namespace qaprobe

class QAPROBE_API QATester {
public:
    // The listener (may be null) must outlive the tester; a null or empty
    // log path gives a tester that writes no log lines.
    QATester(const char* mediaPath, QAListener* listener, const char* settingsPath, const char* logPath);
    ~QATester();
    QATester(const QATester&) = delete;
    QATester& operator=(const QATester&) = delete;

    // Null on failure. The caller hands `levels`, then the record, to release.
    QA_AudioLevels* checkAudioLevels();
    // True when the two channels are not a copy of each other.
    bool checkMono();
    // True when the channels lag each other by less than the threshold on average.
    bool checkAudioPhase();
    QA_AudioLoudness checkITUR1770Loudness();
    // Highest and lowest R, G, B and Y of the measured frames against the
    // Chroma bounds; fails when nothing was measured.
    QA_ChromaLevel checkChroma();
    // The same for R, G, B against the Gamut bounds.
    QA_GamutLevel checkGamut();
    // From the decoder's per-picture interlaced and top-field-first flags.
    std::pair<QA_FrameType, QA_FieldType> checkFieldDominance();
    // The declared rate against the rate at which pictures are presented.
    QA_FrameRate checkFrameRate();
    // 3:2 against 2:2 field repetitions, in groups of five pictures.
    QA_PullDown checkFramePullDown();
    // True when the edge changes between pictures stay below TearingThreshold.
    bool checkTearing();
    // The number of cuts and flashes; -1 on failure.
    int checkVideoTransitions();
    // Shows every picture with its timecodes (visualisation on and a
    // display); true when the video could be read.
    bool checkTimecode();
    // No check is made: always false.
    bool checkDropNoDrop();
    bool isValidFile();

    // Frees a block the library handed out (malloc) and sets the pointer to null.
    static void release(void** pointer);
    // New texts (array new), freed by the caller with delete[].
    static char* getFrameTypeText(QA_FrameType type);
    static char* getFieldTypeText(QA_FieldType type);
    static char* getStreamSetupText(QA_StreamSetup setup);

    // A flag (may be null) that another thread sets to end the running and
    // every later check early: each then stops at its next measurement, and
    // its answer says nothing of the file. The flag must outlive the tester.
    void setStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

private:
    qaprobe::CheckContext context() const;
    void log(const std::string& text) const;
    // Whatever `run` throws (the image library's exceptions, std::bad_alloc,
    // anything) becomes `failure`, with a log line: nothing reaches the caller.
    template <class Result, class Run>
    Result guarded(const char* prefix, Result failure, Run&& run) const noexcept;
    // The same for a check, run in its course.
    template <class Result, class Check>
    Result guarded(qaprobe::CheckId check, Result failure, Check&& run) const noexcept;
    // The log line of an entry that threw; closes the windows it may have left.
    void failed(const char* prefix, const char* what) const noexcept;

    bool m_visual = false;
    std::string m_mediaPath;
    QAListener* m_listener;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Logger> m_logger;
    int m_slateSeconds = 0;
    const std::atomic<bool>* m_stop = nullptr;
};
