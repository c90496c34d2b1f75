/*
 * Draws one block of two channels per measure call and passes it to the subclass's compare. begin
 * has to run before the first measure, since the flag it sets decides whether one chunk is split
 * in two or two streams are read in step.
 */
#include "qaprobe/ChannelPair.h"

#include "qaprobe/KFWrap.h"

namespace qaprobe {

bool TwoChannelStream(QA_StreamSetup layout)
{
    return layout == QA_StreamSetup::OneStreamTwoChannels || layout == QA_StreamSetup::ThreeStreamsTwoChannels;
}

namespace {

// Frees both channels whichever way the block ends.
struct Pair {
    KFAudioSample a;
    KFAudioSample b;
    ~Pair()
    {
        KFWrap::freeSample(a);
        KFWrap::freeSample(b);
    }
};

}  // namespace

std::vector<int> ChannelPairMeasurement::streamsRead(QA_StreamSetup layout, const KFWrap&) const
{
    if (TwoChannelStream(layout)) return {0};
    return {0, 1};
}

void ChannelPairMeasurement::begin(KFWrap&, QA_StreamSetup layout, bool)
{
    m_twoChannelStream = TwoChannelStream(layout);
}

bool ChannelPairMeasurement::measure(KFWrap& reader, int)
{
    Pair pair;
    KFAudioStream* first = reader.getAudioStream(0);
    if (m_twoChannelStream) {
        const KFAudioSample chunk = first->getNextSample();
        pair.a = first->getSampleChannel(chunk, 0);
        pair.b = first->getSampleChannel(chunk, 1);
        KFWrap::freeSample(chunk);
    } else {
        KFAudioStream* second = reader.getAudioStream(1);
        pair.a = first->getNextSample();
        // Returns before the second stream is read, so that one does not advance once the first
        // has ended.
        if (pair.a.sampleCount == 0) return false;
        pair.b = second->getNextSample();
    }
    if (pair.a.sampleCount == 0 || pair.b.sampleCount == 0) return false;
    // A mismatched pair, say 1024 samples against 1000 or two different formats, is passed over,
    // and the true below lets the reading go on.
    if (pair.a.sampleCount == pair.b.sampleCount && pair.a.sampleFormat == pair.b.sampleFormat) compare(pair.a, pair.b);
    return true;
}

}  // namespace qaprobe
