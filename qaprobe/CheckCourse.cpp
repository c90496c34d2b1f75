/*
 * Runs one check over a media file: opens a reader, tests that the needed stream is there, skips
 * the slate, shrinks the number of measurements to what the file holds and hands each block or
 * frame to the measurement object. A loop that ends by itself, even early, gives Measured; Failed
 * means that the check could not run or that the caller stopped it. The texts and the listener
 * callback come from the check's profile, so the two courses hold no names of checks. The context
 * is kept by reference and must outlive the course; its settings, logger and listener may each be
 * null.
 */
#include "qaprobe/CheckCourse.h"

#include "qaprobe/DiagnosticWindows.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/Logger.h"
#include "qaprobe/Settings.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace qaprobe {

namespace {

// More invalid frames in a row than this end a frame loop.
constexpr int kMissLimit = 100;

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

const char* kSlateLongerThanVideo =
    "QATransition: Specified slate length was longer than video, ignoring slate dump and starting from the "
    "beginning.";

}  // namespace

std::string StreamSetupName(QA_StreamSetup layout)
{
    switch (layout) {
        case QA_StreamSetup::OneStreamTwoChannels:
            return "1 Stream with 2 Channels";
        case QA_StreamSetup::TwoStreamsOneChannel:
            return "2 Streams with 1 Channel";
        case QA_StreamSetup::ThreeStreamsTwoChannels:
            return "3 Streams with 2 Channels";
        case QA_StreamSetup::FourStreamsOneChannel:
            return "4 Streams with 1 Channel";
        case QA_StreamSetup::EightStreamsOneChannel:
            return "8 Streams with 1 Channel";
        default:
            return "unsupported";
    }
}

QA_StreamSetup StreamSetupOf(int audioStreams)
{
    // Counts without a case here, such as 0, 5 or 6, give Unsupported, which acceptLayout() turns
    // into a failed check.
    switch (audioStreams) {
        case 1:
            return QA_StreamSetup::OneStreamTwoChannels;
        case 2:
            return QA_StreamSetup::TwoStreamsOneChannel;
        case 3:
            return QA_StreamSetup::ThreeStreamsTwoChannels;
        case 4:
            return QA_StreamSetup::FourStreamsOneChannel;
        case 8:
            return QA_StreamSetup::EightStreamsOneChannel;
        default:
            return QA_StreamSetup::Unsupported;
    }
}

AudioMeasurement::~AudioMeasurement() = default;
VideoMeasurement::~VideoMeasurement() = default;

CheckCourse::CheckCourse(const CheckContext& context, CheckId check) : m_context(context), m_profile(ProfileOf(check))
{
    if (m_profile.startText)
        logText(m_profile.startText);
    else
        log(": Beginning Test.");
}

int CheckCourse::intSetting(const char* key, const char* defaultValue) const
{
    // Without settings the default text is parsed, so both ways go through atoi, which gives 0 for
    // text that is not a number.
    return std::atoi(m_context.settings ? m_context.settings->GetValueOf(key, defaultValue).c_str() : defaultValue);
}

double CheckCourse::realSetting(const char* key, const char* defaultValue) const
{
    return std::atof(m_context.settings ? m_context.settings->GetValueOf(key, defaultValue).c_str() : defaultValue);
}

int CheckCourse::frameChecks(const char* key, const char* defaultValue) const
{
    const int value = intSetting(key, defaultValue);
    // Zero, a negative number and text that is not a number (0 from atoi) all become 1, so a bad
    // setting still measures one frame.
    return value < 1 ? 1 : value;
}

bool CheckCourse::windowsOn() const { return m_context.visual && DiagnosticWindowsAvailable(); }

void CheckCourse::log(const std::string& ending) const { logText(m_profile.prefix + ending); }

void CheckCourse::logText(const std::string& text) const
{
    if (m_context.logger) m_context.logger->Log(text);
}

void CheckCourse::streamSetupException(const std::string& ending) const
{
    if (m_context.listener) m_context.listener->StreamSetupException(m_profile.prefix + ending);
}

void CheckCourse::pixelFormatException() const
{
    if (m_context.listener) m_context.listener->PixelFormatException();
}

void CheckCourse::progress(int index, double measurements)
{
    // Single precision, so that 29 of 50 makes 58 and not 57.
    const int percent = static_cast<int>(static_cast<float>(index) / static_cast<float>(measurements) * 100.0f);
    // Several indexes can make the same percentage: of 200 measurements, 2 and 3 both make 1, and
    // the listener hears it once. The field starts at 0, so a run sends no opening 0, and the last
    // of 100 measurements (index 99) sends 99.
    if (percent == m_lastProgress) return;
    m_lastProgress = percent;
    // The profile holds a pointer to a QAListener member function, so this one call reaches the
    // callback that belongs to the check.
    if (m_context.listener) (m_context.listener->*m_profile.progress)(static_cast<float>(percent));
}

void CheckCourse::complete() const
{
    // Null and empty differ here: null takes the default text, an empty text logs nothing. Null
    // has to be tested first because the next branch reads the first character.
    if (!m_profile.completeText)
        log(": Test Complete.");
    else if (*m_profile.completeText)
        logText(m_profile.completeText);
}

bool CheckCourse::loaded(const KFWrap& reader) const
{
    if (!reader.isLoaded()) log(": Failed to load file...");
    return reader.isLoaded();
}

CourseEnd CheckCourse::missingStream() const
{
    // The log and the listener have separate endings in the profile, since their wording differs
    // for some checks.
    log(m_profile.noStreamLog);
    streamSetupException(m_profile.noStreamListener);
    return CourseEnd::Failed;
}

bool CheckCourse::acceptLayout(QA_StreamSetup layout) const
{
    if (layout == QA_StreamSetup::Unsupported) {
        log(": Unsupported stream layout, bailing out.");
        streamSetupException(": Unsupported stream setup");
        return false;
    }
    log(": Audio Setup is " + StreamSetupName(layout));
    return true;
}

void CheckCourse::stop(KFWrap& reader) const
{
    if (!m_profile.stoppingText)
        log(": Stopping Test...");
    else if (*m_profile.stoppingText)
        logText(m_profile.stoppingText);
    reader.stopBuffering();
    if (m_profile.closesWindows) CloseDiagnosticWindows();
}

// A stopped check says nothing of the file: it ends as one that could not run.
CourseEnd CheckCourse::stoppedEarly(KFWrap& reader) const
{
    log(": Stopped by the caller.");
    // A stop by the caller still goes through the normal ending, so buffering stops and the
    // windows close as after a full run.
    stop(reader);
    return CourseEnd::Failed;
}

CourseEnd CheckCourse::runAudio(int measurements, AudioMeasurement& measurement)
{
    KFWrap reader(m_context.mediaPath);
    reader.discardVideo(true);
    if (!loaded(reader)) return CourseEnd::Failed;
    const QA_StreamSetup layout = StreamSetupOf(reader.getNumberOfAudioStreams());
    const auto layoutTest = measurement.layoutTest();
    // Tested this early, a file with no audio streams ends here as an unsupported layout and never
    // reaches the missing stream message.
    if (layoutTest == AudioMeasurement::LayoutTest::BeforeBuffering && !acceptLayout(layout)) return CourseEnd::Failed;
    if (m_profile.logsBuffering) log(": Buffering...");
    reader.startBuffering();
    KFAudioStream* first = reader.getAudioStream(0);
    if (!first) return missingStream();
    // Tested this late, a file without a first stream has already ended with the missing stream
    // message, and this test sees only files that have one.
    if (layoutTest == AudioMeasurement::LayoutTest::AfterStreamTest && !acceptLayout(layout)) return CourseEnd::Failed;

    // The slate, in samples per channel of the first stream.
    const long long total = static_cast<long long>(first->getDuration()) * first->getSampleRate();
    // Widened before the multiplication, so that long times at high rates do not overflow an int.
    // A slate of 10 seconds at 48000 Hz is 480000 samples.
    const long long slate = static_cast<long long>(m_context.slateSeconds) * first->getSampleRate();
    const std::vector<int> streams = measurement.streamsRead(layout, reader);
    log(": Dumping slate...");
    bool slateRead = false;
    int lastCount = 0;
    // A slate as long as the file or longer is not dumped at all; begin() is told so through its
    // last argument.
    if (slate < total && slate > 0) {
        // Each turn takes one chunk from every stream the measurement reads, which keeps the
        // streams in step. The slate shrinks by the last chunk's count only, not by the sum over
        // the streams.
        for (long long left = slate; left > 0 && !stopped();) {
            for (int index : streams) {
                KFAudioStream* stream = reader.getAudioStream(static_cast<unsigned short>(index));
                // A stream that is not there is passed over. If none answers, lastCount stays 0
                // and the test below ends the loop instead of letting it spin.
                if (!stream) continue;
                KFAudioSample chunk = stream->getNextSample();
                lastCount = chunk.sampleCount;
                slateRead = true;
                KFWrap::freeSample(chunk);
            }
            if (lastCount <= 0) break;  // the sound ended inside the slate
            // Whole chunks are dropped, so the skip can run past the slate: 480000 samples in
            // chunks of 1024 take 469 turns and drop 480256.
            left -= lastCount;
        }
    }
    long long limit = measurements;
    switch (measurement.limit()) {
        case AudioMeasurement::Limit::RemainingSamples:
            if (total - slate < limit) limit = total - slate;
            break;
        case AudioMeasurement::Limit::RemainingChunks:
            // The size of the last slate chunk stands for those to come: 480000 samples left in
            // chunks of 1024 make 468 blocks. With no chunk read there is no size to divide by,
            // and the count stays as asked.
            if (slateRead && lastCount > 0 && (total - slate) / lastCount < limit) limit = (total - slate) / lastCount;
            break;
        case AudioMeasurement::Limit::None:
            break;
    }

    measurement.begin(reader, layout, slate < total);
    log(": Starting Checks.");
    for (int index = 0; index < limit; ++index) {
        if (stopped()) return stoppedEarly(reader);
        // The block that finds the end of the sound sends no progress, and the check still counts
        // as measured with what it has gathered.
        if (!measurement.measure(reader, index)) break;
        progress(index, static_cast<double>(limit));
    }
    stop(reader);
    return CourseEnd::Measured;
}

CourseEnd CheckCourse::runVideo(int measurements, VideoMeasurement& measurement)
{
    KFWrap reader(m_context.mediaPath);
    reader.discardAudio(true);
    if (!loaded(reader)) return CourseEnd::Failed;
    log(": Buffering...");
    reader.startBuffering();
    KFVideoStream* video = reader.getVideoStream();
    if (!video) return missingStream();
    // The product is taken in 64 bits, so that a huge width and height cannot overflow and slip
    // under the limit.
    if (std::int64_t(video->getWidth()) * video->getHeight() > kMaxPicturePixels) {
        log(": Pictures of " + std::to_string(video->getWidth()) + "x" + std::to_string(video->getHeight()) +
            " are too large to measure, bailing out.");
        return CourseEnd::Failed;
    }
    const std::string format = video->getPixelFormat();
    log(": Detected " + format);
    if (format == "Other") {
        pixelFormatException();
        return CourseEnd::Failed;
    }

    const double rate = video->getFPS();
    const int frames = static_cast<int>(rate * video->getDurationSeconds());
    double limit = measurements;
    switch (measurement.limit()) {
        case VideoMeasurement::Limit::AfterSlate: {
            const int slate = static_cast<int>(rate * m_context.slateSeconds);
            log(": Dumping slate...");
            if (slate < frames) {
                // Only valid frames count towards the slate. After an invalid one the loop waits
                // 10 ms and asks again; the 101st in a row gives up, about a second after the
                // first.
                for (int skipped = 0, misses = 0; skipped < slate && !stopped();) {
                    KFVideoFrameYUV* frame = video->getNextYUVFrame();
                    const bool valid = frame->valid;
                    delete frame;
                    if (valid) {
                        ++skipped;
                        misses = 0;
                    } else if (++misses > kMissLimit) {
                        break;
                    } else {
                        SleepMs(10);
                    }
                }
                const int remaining = frames - slate;
                // One second of frames is held back from the end, and the result is cut to a whole
                // number: 750 frames left at 29.97 per second make 720.
                if (remaining < measurements) limit = static_cast<int>(remaining - rate);
            } else {
                logText(kSlateLongerThanVideo);
                if (frames < measurements) limit = static_cast<int>(frames - rate);
            }
            break;
        }
        case VideoMeasurement::Limit::WithoutSlate:
            // Here the rate is cut before the subtraction, so 750 frames at 29.97 make 721, one
            // more than the slate branch would give.
            if (frames < measurements) limit = frames - static_cast<int>(rate);
            break;
        case VideoMeasurement::Limit::WholeFile:
            // The requested count is not used, and the limit keeps its fraction: 750 frames at
            // 29.97 make 720.03, so index 720 is still measured.
            limit = frames - rate;
            break;
    }

    // Called once the limit is final and before the first frame, so a measurement can size its
    // work by it.
    measurement.begin(*video, limit);
    log(": Starting Checks.");
    // The index moves on only after a valid, measured frame, so a measurement sees 0, 1, 2 without
    // gaps however many invalid frames lie between.
    for (int index = 0, misses = 0; index < limit;) {
        if (stopped()) return stoppedEarly(reader);
        bool valid;
        bool goOn = true;
        if (measurement.wantsBgr()) {
            KFVideoFrameRGB* frame = video->getNextRGBFrame();
            valid = frame->valid;
            if (valid) goOn = measurement.measureBgr(*frame, index);
            delete frame;
        } else {
            std::unique_ptr<KFVideoFrameYUV> frame(video->getNextYUVFrame());
            // Kept in a variable because measureFrame() may move the frame out, after which the
            // pointer is null.
            valid = frame->valid;
            if (valid) goOn = measurement.measureFrame(frame, index);
        }
        if (!valid) {
            if (++misses > kMissLimit) break;
            SleepMs(10);
            continue;
        }
        misses = 0;
        if (!goOn) break;
        progress(index, limit);
        ++index;
    }
    stop(reader);
    return CourseEnd::Measured;
}

}  // namespace qaprobe
