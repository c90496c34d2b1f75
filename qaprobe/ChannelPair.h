#pragma once
// How the mono and phase checks read their two channels: channels 0 and 1 of
// stream 0 for the two-channel layouts, else stream 0 and stream 1.
#include "qaprobe/CheckCourse.h"
#include "qaprobe/KFAudioStream.h"

namespace qaprobe {

// The layouts whose pair of channels sits in stream 0.
bool TwoChannelStream(QA_StreamSetup layout);

class ChannelPairMeasurement : public AudioMeasurement {
public:
    LayoutTest layoutTest() const override { return LayoutTest::BeforeBuffering; }
    std::vector<int> streamsRead(QA_StreamSetup layout, const KFWrap& reader) const override;
    void begin(KFWrap& reader, QA_StreamSetup layout, bool slateShorterThanFile) override;
    // Reads one block; false when either channel has ended. Blocks whose two
    // channels differ in length are read but not compared.
    bool measure(KFWrap& reader, int index) final;

protected:
    // Channels a and b of one block, both of the same sample count.
    virtual void compare(const KFAudioSample& a, const KFAudioSample& b) = 0;

private:
    bool m_twoChannelStream = true;
};

}  // namespace qaprobe
