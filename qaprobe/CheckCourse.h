#pragma once
#include "qaprobe/CheckProfile.h"
#include "qaprobe/Export.h"
#include "qaprobe/QARecords.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class KFVideoStream;
class KFWrap;
class Logger;
class Settings;
struct KFVideoFrameRGB;
struct KFVideoFrameYUV;

namespace qaprobe {

// What a tester hands each check.
struct CheckContext {
    std::string mediaPath;
    QAListener* listener = nullptr;
    const Settings* settings = nullptr;
    Logger* logger = nullptr;
    int slateSeconds = 0;
    bool visual = false;
    const std::atomic<bool>* stop = nullptr;  // set: the check ends at its next measurement
};

// The audio layout by the number of audio streams alone, and its text.
QAPROBE_API QA_StreamSetup StreamSetupOf(int audioStreams);
QAPROBE_API std::string StreamSetupName(QA_StreamSetup layout);

enum class CourseEnd { Failed, Measured };

// The part of an audio check that the course does not do for it.
class QAPROBE_API AudioMeasurement {
public:
    enum class LayoutTest { None, BeforeBuffering, AfterStreamTest };
    // How the number of measurements shrinks to what the file holds after
    // the slate: to the samples left, to the chunks left, or not at all.
    enum class Limit { RemainingSamples, RemainingChunks, None };

    virtual ~AudioMeasurement();
    virtual LayoutTest layoutTest() const = 0;
    virtual Limit limit() const = 0;
    // The audio streams one block reads, in order.
    virtual std::vector<int> streamsRead(QA_StreamSetup layout, const KFWrap& reader) const = 0;
    // Runs once after the slate, before the first measurement;
    // slateShorterThanFile: the file holds more samples than the slate.
    virtual void begin(KFWrap& reader, QA_StreamSetup layout, bool slateShorterThanFile) {}
    // Measures block `index`; false when the sound has ended.
    virtual bool measure(KFWrap& reader, int index) = 0;
};

// The part of a video check that the course does not do for it.
class QAPROBE_API VideoMeasurement {
public:
    // AfterSlate: the slate is skipped and N shrinks to what follows it;
    // WithoutSlate: N shrinks to the file's frames less one second's;
    // WholeFile: no setting, measuring runs while the index is below that.
    enum class Limit { AfterSlate, WithoutSlate, WholeFile };

    virtual ~VideoMeasurement();
    virtual Limit limit() const { return Limit::AfterSlate; }
    virtual bool wantsBgr() const { return false; }
    // measurements: how many frames the course will ask for, after the
    // file's limit (may be 0 or less: nothing is measured).
    virtual void begin(KFVideoStream& video, double measurements) {}
    // Measure one valid frame; false ends the measuring (no progress sent).
    virtual bool measure(const KFVideoFrameYUV& frame, int index) { return true; }
    // The same for a check that keeps the frame beyond the call (it may move
    // it out); by default measure(*frame).
    virtual bool measureFrame(std::unique_ptr<KFVideoFrameYUV>& frame, int index) { return measure(*frame, index); }
    virtual bool measureBgr(const KFVideoFrameRGB& frame, int index) { return true; }
};

// The course every check follows: texts, settings, opening the reader,
// stream and layout tests, slate, limits, progress and stopping. A check
// builds one (which logs its start), reads its settings, runs it with its
// measurement, computes its result and calls complete().
class QAPROBE_API CheckCourse {
public:
    CheckCourse(const CheckContext& context, CheckId check);

    int intSetting(const char* key, const char* defaultValue) const;
    double realSetting(const char* key, const char* defaultValue) const;
    // A FrameChecks setting: at least 1.
    int frameChecks(const char* key, const char* defaultValue = "100") const;

    CourseEnd runAudio(int measurements, AudioMeasurement& measurement);
    CourseEnd runVideo(int measurements, VideoMeasurement& measurement);
    void complete() const;

    // Diagnostic windows: only with the visualisation setting on and a display.
    bool windowsOn() const;
    bool hasLogger() const { return m_context.logger != nullptr; }
    void log(const std::string& ending) const;  // prefix + ending
    void logText(const std::string& text) const;
    void streamSetupException(const std::string& ending) const;
    void pixelFormatException() const;
    void progress(int index, double measurements);
    // The caller's stop flag is set.
    bool stopped() const { return m_context.stop && m_context.stop->load(); }

private:
    CourseEnd stoppedEarly(KFWrap& reader) const;
    bool loaded(const KFWrap& reader) const;
    CourseEnd missingStream() const;
    bool acceptLayout(QA_StreamSetup layout) const;
    void stop(KFWrap& reader) const;

    const CheckContext& m_context;
    const CheckProfile& m_profile;
    int m_lastProgress = 0;
};

}  // namespace qaprobe
