// checkAudioLevels: the peak and quietest level of every channel, the peak
// tested against a window of thresholds.
#include "qaprobe/AudioSamples.h"
#include "qaprobe/CheckCourse.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/QATester.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using qaprobe::AudioMeasurement;

// dB of a full-scale sample of each format, as the levels are referred to.
float ReferenceLevel(int sampleFormat)
{
    // The value is subtracted from a sample's own dB figure: a 16-bit sample of 1000 is 60 dB,
    // less 98.0906 gives about -38.09. Other formats subtract nothing.
    switch (sampleFormat) {
        case 0:
            return 43.9052f;
        case 1:
            return 98.0906f;
        case 2:
            return 194.4202f;
        default:
            return 0.0f;
    }
}

// Holds one level entry per stream and channel, in rows of m_channels entries. begin() allocates
// the record, measure() feeds it chunk by chunk, and finish() judges it and gives it away.
class LevelsMeasurement final : public AudioMeasurement {
public:
    explicit LevelsMeasurement(qaprobe::CheckCourse& course) : m_course(course) {}
    ~LevelsMeasurement() override
    {
        // Frees the record only if finish() never handed it over, as when the measuring fails.
        if (m_record) std::free(m_record->levels);
        std::free(m_record);
    }

    LayoutTest layoutTest() const override { return LayoutTest::None; }
    Limit limit() const override { return Limit::RemainingSamples; }

    std::vector<int> streamsRead(QA_StreamSetup, const KFWrap& reader) const override
    {
        std::vector<int> streams(reader.getNumberOfAudioStreams());
        for (size_t i = 0; i < streams.size(); ++i) streams[i] = static_cast<int>(i);
        return streams;
    }

    void begin(KFWrap& reader, QA_StreamSetup layout, bool) override
    {
        m_course.log(": Initializing levels data...");
        const int streams = reader.getNumberOfAudioStreams();
        // The first stream's channel count sets the row width for every stream. Channels beyond it
        // in a later stream are not measured, and entries a narrower stream does not fill stay
        // zero.
        m_channels = std::max(0, reader.getAudioStream(0)->getNumberOfChannels());
        const unsigned count = static_cast<unsigned>(streams * m_channels);
        m_record = static_cast<QA_AudioLevels*>(std::malloc(sizeof(QA_AudioLevels)));
        if (!m_record) return;
        // At least one entry is requested, because calloc of zero items may return null and would
        // look like a failed allocation. If it does fail, the count of 0 makes feed() ignore all
        // samples.
        m_record->levels = static_cast<QA_ChannelLevel*>(std::calloc(std::max(1u, count), sizeof(QA_ChannelLevel)));
        m_record->count = m_record->levels ? count : 0;
        m_record->streamSetup = layout;
        for (unsigned item = 0; item < m_record->count; ++item) {
            // With 2 channels per row, item 5 is stream 2, channel 1. No division by zero can
            // occur, since m_channels of 0 also makes the count 0.
            m_record->levels[item].streamIndex = static_cast<int>(item / m_channels);
            m_record->levels[item].channelIndex = static_cast<int>(item % m_channels);
        }
        m_seen.assign(m_record->count, false);
    }

    bool measure(KFWrap& reader, int) override
    {
        for (int i = 0; i < reader.getNumberOfAudioStreams(); ++i) {
            KFAudioStream* stream = reader.getAudioStream(i);
            const KFAudioSample chunk = stream->getNextSample();
            // The first stream to run out ends the measuring for all of them; chunks already fed
            // from earlier streams in this round still count.
            if (chunk.sampleCount == 0) {
                KFWrap::freeSample(chunk);
                return false;
            }
            const int channels = stream->getNumberOfChannels();
            if (channels > 1) {
                for (int j = 0; j < std::min(channels, m_channels); ++j) {
                    // The extracted channel is a sample of its own and is freed separately from
                    // the chunk it came from.
                    const KFAudioSample channel = stream->getSampleChannel(chunk, static_cast<unsigned short>(j));
                    feed(i * m_channels + j, channel);
                    KFWrap::freeSample(channel);
                }
            } else {
                feed(i * m_channels, chunk);
            }
            KFWrap::freeSample(chunk);
        }
        return true;
    }

    // The record with each channel's verdict; the caller owns it.
    QA_AudioLevels* finish(int peakThreshold, int lowThreshold)
    {
        if (m_record)
            for (unsigned item = 0; item < m_record->count; ++item) {
                QA_ChannelLevel& level = m_record->levels[item];
                // Both bounds are exclusive, and only the peak decides; lowLevel is merely
                // reported. A channel with no sample other than zero keeps a peak of 0 and fails,
                // because the peak threshold is never above 0.
                level.pass = level.peakLevel < peakThreshold && level.peakLevel > lowThreshold;
            }
        // Clearing the member passes ownership on, so the destructor has nothing left to free.
        return std::exchange(m_record, nullptr);
    }

private:
    void feed(int item, const KFAudioSample& samples)
    {
        // m_seen has the same length as the record, so this one range test covers both.
        if (!m_record || item < 0 || static_cast<unsigned>(item) >= m_record->count) return;
        QA_ChannelLevel& level = m_record->levels[item];
        level.referenceLevel = ReferenceLevel(samples.sampleFormat);
        for (int i = 0; i < samples.sampleCount; ++i) {
            const double value = std::fabs(static_cast<double>(qaprobe::SignedSample(samples, i)));
            // Zero has no finite logarithm and would pin lowLevel at minus infinity, so the low
            // level is that of the quietest sample that is not zero.
            if (value == 0) continue;
            const float decibels = 20.0f * std::log10(static_cast<float>(value)) - level.referenceLevel;
            // The first value must replace the initial zeros: levels are normally negative, and a
            // maximum taken against 0 would stay at 0.
            if (!m_seen[item]) {
                m_seen[item] = true;
                level.peakLevel = level.lowLevel = decibels;
            } else {
                level.peakLevel = std::max(level.peakLevel, decibels);
                level.lowLevel = std::min(level.lowLevel, decibels);
            }
        }
    }

    qaprobe::CheckCourse& m_course;
    QA_AudioLevels* m_record = nullptr;
    int m_channels = 0;
    std::vector<bool> m_seen;
};

}  // namespace

QA_AudioLevels* QATester::checkAudioLevels()
{
    return guarded<QA_AudioLevels*>(
        qaprobe::CheckId::Levels, nullptr, [&](qaprobe::CheckCourse& course) -> QA_AudioLevels* {
            const int measurements = course.frameChecks("LevelFrameChecks");
            // Positive settings are cut to 0, so a configured 3 acts as 0. With the defaults, a
            // peak passes between -100 and 0 dB.
            const int peakThreshold = std::min(0, course.intSetting("LevelPeakThreshold", "0"));
            const int lowThreshold = std::min(0, course.intSetting("LevelLowThreshold", "-100"));
            LevelsMeasurement levels(course);
            if (course.runAudio(measurements, levels) == qaprobe::CourseEnd::Failed) return nullptr;
            QA_AudioLevels* result = levels.finish(peakThreshold, lowThreshold);
            course.complete();
            return result;
        });
}
