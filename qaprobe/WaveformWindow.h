#pragma once
// The mono and phase checks' diagnostic window: both channels of a block
// drawn over each other, channel 1 in green, channel 2 in red.
#include "qaprobe/KFAudioStream.h"

namespace qaprobe {

// Shows the block in the window `name`; nothing when the channels' counts
// differ or a channel is empty.
void ShowWaveform(const char* name, const KFAudioSample& a, const KFAudioSample& b);

}  // namespace qaprobe
