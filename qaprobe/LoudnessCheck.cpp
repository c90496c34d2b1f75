// checkITUR1770Loudness: the programme's K-weighted loudness in LKFS, without
// gating, tested against a window of thresholds.
#include "qaprobe/AudioSamples.h"
#include "qaprobe/ChannelPair.h"
#include "qaprobe/CheckCourse.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/KWeighting.h"
#include "qaprobe/QATester.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

namespace {

using qaprobe::AudioMeasurement;
using qaprobe::TwoChannelStream;

// Weights of the channel slots (left, right, centre, LFE, left and right
// surround); the LFE is left out. The layouts measured fill slots 0 and 1.
constexpr double kSlotWeights[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
constexpr int kSlots = 6;

class LoudnessMeasurement final : public AudioMeasurement {
public:
    explicit LoudnessMeasurement(const qaprobe::CheckCourse& course) : m_course(course) {}

    LayoutTest layoutTest() const override { return LayoutTest::AfterStreamTest; }
    Limit limit() const override { return Limit::None; }

    std::vector<int> streamsRead(QA_StreamSetup layout, const KFWrap&) const override
    {
        if (layout == QA_StreamSetup::ThreeStreamsTwoChannels)
            m_course.logText("QALoudness: WARNING 3x2 stream setup detected, only checking stream 1.");
        if (TwoChannelStream(layout)) return {0};
        return {0, 1};
    }

    void begin(KFWrap& reader, QA_StreamSetup layout, bool slateShorterThanFile) override
    {
        guarded([&] {
            m_twoChannelStream = TwoChannelStream(layout);
            for (int slot = 0; slot < 2; ++slot) {
                const KFAudioStream* stream = reader.getAudioStream(m_twoChannelStream ? 0 : slot);
                if (stream) m_filters[slot].emplace(static_cast<double>(stream->getSampleRate()));
            }
            if (slateShorterThanFile) skipSilence(reader);
        });
    }

    bool measure(KFWrap& reader, int) override
    {
        bool goOn = false;
        guarded([&] { goOn = measureBlock(reader); });
        return goOn;
    }

    // 10 log10 of the weighted sum of the slots' mean squares, less 0.691;
    // minus infinity with no energy at all.
    double loudness() const
    {
        double sum = 0;
        for (int slot = 0; slot < kSlots; ++slot)
            if (m_energy[slot] > 0 && kSlotWeights[slot] > 0)
                sum += m_energy[slot] / static_cast<double>(m_counts[slot]) * kSlotWeights[slot];
        return sum > 0 ? 10.0 * std::log10(sum) - 0.691 : -std::numeric_limits<double>::infinity();
    }

private:
    // Runs a step; an exception is logged and ends the measuring.
    template <class Step>
    void guarded(Step step)
    {
        if (m_failed) return;
        try {
            step();
        } catch (const std::exception& e) {
            m_course.logText(std::string("QALoudness: Exception ...") + e.what());
            m_failed = true;
        }
    }

    std::vector<KFAudioStream*> streams(KFWrap& reader) const
    {
        if (m_twoChannelStream) return {reader.getAudioStream(0)};
        return {reader.getAudioStream(0), reader.getAudioStream(1)};
    }

    // Drops chunks, one from each stream in turn, until one starts with a
    // sample that is not silent (that chunk goes too) or a stream ends.
    void skipSilence(KFWrap& reader)
    {
        const std::vector<KFAudioStream*> read = streams(reader);
        for (;;)
            for (KFAudioStream* stream : read) {
                const KFAudioSample chunk = stream->getNextSample();
                const bool end = chunk.sampleCount == 0 || qaprobe::ScaledSample(chunk, 0) != 0;
                KFWrap::freeSample(chunk);
                if (end) return;
            }
    }

    bool measureBlock(KFWrap& reader)
    {
        const std::vector<KFAudioStream*> read = streams(reader);
        for (size_t i = 0; i < read.size(); ++i) {
            const KFAudioSample chunk = read[i]->getNextSample();
            if (chunk.sampleCount == 0) return false;
            if (m_twoChannelStream) {
                // Channels 0 and 1 straight from the interleaved chunk; a
                // stream of one channel has no channel 1 to add.
                const int channels = read[i]->getNumberOfChannels();
                for (int channel = 0; channel < 2 && channel < channels; ++channel)
                    add(channel, chunk, channels, channel);
            } else {
                add(static_cast<int>(i), chunk, 1, 0);
            }
            KFWrap::freeSample(chunk);
        }
        return true;
    }

    void add(int slot, const KFAudioSample& chunk, int channels, int channel)
    {
        if (!m_filters[slot]) return;
        m_energy[slot] += m_filters[slot]->energy(chunk, channels, channel);
        m_counts[slot] += chunk.sampleCount / channels;
    }

    const qaprobe::CheckCourse& m_course;
    bool m_twoChannelStream = true;
    bool m_failed = false;
    std::optional<qaprobe::KWeightingFilter> m_filters[2];
    double m_energy[kSlots] = {};
    long long m_counts[kSlots] = {};
};

}  // namespace

QA_AudioLoudness QATester::checkITUR1770Loudness()
{
    return guarded(qaprobe::CheckId::Loudness, QA_AudioLoudness{},
                   [&](qaprobe::CheckCourse& course) -> QA_AudioLoudness {
                       const int measurements = course.frameChecks("LoudnessFrameChecks", "1");
                       LoudnessMeasurement loudness(course);
                       QA_AudioLoudness result;
                       if (course.runAudio(measurements, loudness) == qaprobe::CourseEnd::Failed) return result;
                       try {
                           result.loudness = loudness.loudness();
                           const int maxThreshold = std::min(0, course.intSetting("LoudnessMaxThreshold", "0"));
                           const int minThreshold = std::min(0, course.intSetting("LoudnessMinThreshold", "0"));
                           result.pass = minThreshold < result.loudness && result.loudness < maxThreshold;
                       } catch (const std::exception& e) {
                           course.logText(std::string("QALoudness: Exception ...") + e.what());
                       }
                       course.complete();
                       return result;
                   });
}
